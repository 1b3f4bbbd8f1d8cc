// vok pack -o PATH --force from the C interface: the files given, each by
// its own name or the one given for it.

#include <optional>
#include <string>

#include "call_report.hpp"
#include "container_writer.hpp"
#include "inputs.hpp"
#include "new_output.hpp"
#include "status.hpp"
#include "tarvok.h"

extern "C" int tarvok_pack(const char* path, const char* const* files, const char* const* names,
                           size_t count, int pad, tarvok_message_fn said, void* user,
                           tarvok_error* error) {
  if (path == nullptr) return vok::capi::null_argument(error, "path");
  if (files == nullptr && count != 0) return vok::capi::null_argument(error, "files");
  vok::capi::CallReport report(error, said, user);
  try {
    // The second argument is force: a file already at the path may be replaced.
    vok::NewOutput output(path, true);
    if (const std::string problem = output.setup_problem(); !problem.empty()) {
      report.diagnose(path, problem);
      // A path that cannot serve as an output is the caller's mistake, while a lock that cannot be
      // had, below, is an ordinary failure.
      return report.as_said(TARVOK_E_ARGUMENT);
    }
    if (const std::string problem = output.lock(); !problem.empty()) {
      report.diagnose(path, problem);
      return report.as_said(TARVOK_E_FAILED);
    }
    vok::Inputs inputs;
    for (std::size_t i = 0; i < count; ++i) {
      if (files[i] == nullptr) return vok::capi::null_argument(error, "a file");
      const char* name = names != nullptr && names[i] != nullptr ? names[i] : "";
      inputs.add(files[i], name);
    }
    // Reached with a count of 0, which is also the one case where a null list of files gets this
    // far.
    if (inputs.items().empty()) return report.fail(TARVOK_E_ARGUMENT, "no file to pack");
    const vok::Notes notes{true, false};
    if (!vok::take_inputs(inputs, 0, 0, pad != 0, notes, report, output.replaced())) return report.as_said();
    if (!vok::directory_holds(inputs, report)) return report.as_said();
    // Opened only once the inputs have been taken and the directory is known to hold them, so
    // those refusals come before any output is written.
    if (const platform::ErrorCode failed = output.open(); failed != 0) {
      report.diagnose(path, platform::error_text(failed));
      return report.system(failed, {});
    }
    platform::ErrorCode write_error = 0;
    if (!vok::write_container(inputs, false, output.file(), write_error, report)) {
      // A zero write_error means the failure was not in writing the output and was already told to
      // the report. A nonzero one has not been said yet, so it is said here with the output's
      // path.
      if (write_error == 0) return report.as_said();
      report.diagnose(path, platform::error_text(write_error));
      return report.system(write_error, {});
    }
    std::string problem;
    // A negative result is no system error: its text is in problem and it has no number to pass
    // on. Other nonzero results are system codes, with text from the platform. A refusal is
    // singled out as an argument error.
    if (const platform::ErrorCode failed = output.commit(problem, report); failed != 0) {
      report.diagnose(path, failed < 0 ? problem : platform::error_text(failed));
      if (failed == vok::NewOutput::kRefused) return report.as_said(TARVOK_E_ARGUMENT);
      return failed < 0 ? report.as_said(TARVOK_E_FAILED) : report.system(failed, {});
    }
    return report.ok();
  } catch (...) {
    return report.from_exception();
  }
}
