// tarvok: extracts every member of each container named on the command line
// into the current directory.

#include "entry.hpp"
#include "output.hpp"
#include "run.hpp"

int program_main(std::span<const char* const> arguments) {
  common::StandardOutput out(common::StandardOutput::Stream::output);
  common::StandardOutput err(common::StandardOutput::Stream::error);
  out.write_out_on_stop_signal();
  const int status = tarvok::run(arguments, out, err);
  out.flush();
  err.flush();
  return status;
}
