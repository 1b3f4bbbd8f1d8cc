// tarvok, lensplit and vok extract with their copies shared out as the tests
// say, so that a threaded run can be compared with a one-thread run of the
// same build:
//   copy_threads tarvok|lensplit|extract WORKERS ARGUMENT...
// WORKERS 0 is the one-thread run; otherwise every input, however small,
// goes to that many copying threads.

#include <cstdlib>
#include <string_view>

#include "commands.hpp"
#include "copy_ahead.hpp"
#include "data_output.hpp"
#include "entry.hpp"
#include "output.hpp"
#include "run.hpp"
#include "split_run.hpp"
#include "status.hpp"

int program_main(std::span<const char* const> arguments) {
  if (arguments.size() < 2) return 125;
  const std::string_view program = arguments[0];
  common::CopyPlan plan;
  plan.workers = static_cast<unsigned>(std::strtoul(arguments[1], nullptr, 10));
  plan.alone_below_members = 0;
  plan.alone_below_bytes = 0;
  common::set_copy_plan(plan);
  arguments = arguments.subspan(2);
  common::StandardOutput out(common::StandardOutput::Stream::output);
  common::StandardOutput err(common::StandardOutput::Stream::error);
  out.write_out_on_stop_signal();
  int status = 125;
  if (program == "tarvok") status = tarvok::run(arguments, out, err);
  if (program == "lensplit") status = lensplit::run(arguments, out);
  if (program == "extract") {
    // As vok runs a command, without its checks of standard output.
    vok::DataOutput data;
    vok::Context context(data, err);
    status = vok::run_extract(arguments, context);
    data.flush();
    if (data.error() != 0 && status == vok::kOk) status = vok::kFailed;
  }
  out.flush();
  err.flush();
  return status;
}
