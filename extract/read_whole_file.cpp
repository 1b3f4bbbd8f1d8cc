/*
 * Reads a container to its end into one buffer, passing kStreamLimit as the bound, and turns the
 * platform's status into an exception where reading failed.
 */
#include "read_whole_file.hpp"

#include "error.hpp"
#include "platform.hpp"

namespace tarvok {

common::ByteBuffer read_whole_file(const char* path) {
  platform::WholeFile whole = platform::read_entire_file(path, kStreamLimit);
  switch (whole.status) {
    case platform::WholeFile::Status::ok:
      return std::move(whole.buffer);
    case platform::WholeFile::Status::out_of_memory:
      throw OutOfMemoryError();
    case platform::WholeFile::Status::system_error:
      break;
  }
  // Outside the switch, so a status that matches no case also throws.
  throw ContainerReadError(path, platform::error_text(whole.error));
}

}  // namespace tarvok
