// lensplit: cuts the blob B.dat into B.000, B.001, ... at the end offsets
// stored in the split index B.len.

#include <cstddef>
#include <span>

#include "output.hpp"
#include "split_run.hpp"

int main(int argc, char** argv) {
  common::StandardOutput out(common::StandardOutput::Stream::output);
  const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  const int status = lensplit::run(arguments.subspan(1), out);
  out.flush();
  return status;
}
