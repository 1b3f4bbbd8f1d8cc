// tarvok: extracts every member of each container named on the command line
// into the current directory.

#include <cstddef>
#include <span>

#include "output.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  common::StandardOutput out(common::StandardOutput::Stream::output);
  common::StandardOutput err(common::StandardOutput::Stream::error);
  const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  const int status = tarvok::run(arguments.subspan(1), out, err);
  out.flush();
  err.flush();
  return status;
}
