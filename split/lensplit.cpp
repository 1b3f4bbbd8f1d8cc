// lensplit: cuts the blob B.dat into B.000, B.001, ... at the end offsets
// stored in the split index B.len.

#include "entry.hpp"
#include "output.hpp"
#include "split_run.hpp"

int program_main(std::span<const char* const> arguments) {
  common::StandardOutput out(common::StandardOutput::Stream::output);
  out.write_out_on_stop_signal();
  const int status = lensplit::run(arguments, out);
  out.flush();
  return status;
}
