#include "new_output.hpp"

namespace vok {

NewOutput::~NewOutput() {
  if (!committed_ && !temporary_.name.empty()) {
    (void)temporary_.file.close();
    platform::remove_file(temporary_.name.c_str());
  }
}

bool NewOutput::may_be_written() const noexcept {
  return force_ || !platform::exists(path_.c_str());
}

platform::ErrorCode NewOutput::open() noexcept {
  temporary_ = platform::create_temporary_beside(path_.c_str());
  return temporary_.file.is_open() ? 0 : temporary_.error;
}

platform::ErrorCode NewOutput::commit() noexcept {
  if (!temporary_.file.close()) return platform::last_error();
  const platform::ErrorCode error =
      platform::rename_into_place(temporary_.name.c_str(), path_.c_str(), force_);
  if (error == 0) committed_ = true;
  return error;
}

}  // namespace vok
