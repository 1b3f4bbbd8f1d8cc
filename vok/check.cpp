// vok check: everything tarvok would refuse or trip over in a container,
// found before anything is written.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "check_container.hpp"
#include "container_input.hpp"
#include "operand.hpp"
#include "commands.hpp"
#include "decimal.hpp"
#include "escape.hpp"
#include "listing.hpp"
#include "member_name.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "totals.hpp"

namespace vok {

namespace {

// Runs the same check over each container in turn and turns what it reports into lines on the data
// output. The checking itself is done by check_container, which calls back into a sink for
// findings and for members, and returns counts of errors and notes. Printing and the exit status
// are kept apart: the sink decides what is shown, while the status comes from the counts alone.
// One container that fails does not keep the next from being checked.
constexpr std::string_view kUsage =
    "Usage: vok check [--json | -v] [-q] [--strict] [--totals] CONTAINER...\n"
    "Check each CONTAINER (\"-\" is standard input) for everything that tarvok\n"
    "would refuse or trip over, without writing anything: one finding per line,\n"
    "with its directory slot.\n"
    "\n"
    "Errors: format failures (checks 33, 39, 44 and 51), names tarvok refuses,\n"
    "name windows that are not valid UTF-8, names Windows cannot hold as given\n"
    "(device names, a trailing dot or space, < > \" | ? * or control bytes),\n"
    "names held twice or equal ignoring case (a later member replaces an earlier\n"
    "one), and offset fields with their top four bits set (they wrap).\n"
    "Notes: a 13th name byte taken from a large offset, and bytes after the last\n"
    "member beyond the paragraph that an empty last member needs.\n"
    "\n"
    "  --json      one JSON object per finding: input (with input_hex when the\n"
    "              path is not valid UTF-8), slot, severity, kind, message\n"
    "  --strict    count notes as errors\n"
    "  -q, --quiet  write no notes (with --strict they still fail the check)\n"
    "  -v, --verbose  name each member as it is checked (INPUT: slot K: member\n"
    "              NAME), in text only\n"
    "  --totals    end with one line on standard error: how many members, and\n"
    "              how long\n"
    "  --progress  show members and bytes done, the rate and the time left, on\n"
    "              standard error\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when no errors were found, 1 when some were (or notes, with\n"
    "--strict) or a container could not be read, 2 for a bad command line.\n";

struct CheckOptions {
  bool json = false;     // findings as JSON lines
  // Changes only the exit status; what is printed stays the same.
  bool strict = false;   // notes count as errors
  bool verbose = false;  // each member named as it is checked
  bool quiet = false;    // notes not written (they still count with strict)
};

// Long name, single letter or 0 for none, and whether a value follows; no option here takes one.
constexpr std::array kOptions = {OptionRule{"json", 0, false}, OptionRule{"strict", 0, false},
                                 OptionRule{"verbose", 'v', false}, OptionRule{"quiet", 'q', false},
                                 OptionRule{"totals", 0, false}, OptionRule{"progress", 0, false}};

// vok check's lines: each finding, and with -v each member as it is
// checked, to the data output.
class PrintedFindings final : public CheckSink {
 public:
  // The options and the context are held by reference and the path as a view, so all three must
  // outlive the sink. In run_check they last beyond the loop that makes it.
  PrintedFindings(std::string_view path, const CheckOptions& options, Context& context)
      : path_(path), options_(options), context_(context) {}

  // Errors are written even with -q, which hides notes alone. A hidden note still reaches the
  // counts that run_check looks at, so "-q --strict" can fail without a line to show for it.
  void finding(const Finding& finding) override {
    if (finding.error || !options_.quiet) write_line(context_.out, line_, options_.json, finding);
  }

  // -v: "INPUT: slot K: member NAME", as the member is checked.
  void checking(std::uint64_t slot, const tarvok::MemberEntry& entry) override {
    // Left before any text is built, as this is called for members whether or not -v was given.
    if (!options_.verbose) return;
    // The buffer is shared with finding and reused from line to line, so it has to be emptied
    // before a new line is put together.
    line_.clear();
    line_ += escaped(path_);
    line_ += ": slot ";
    common::append_decimal(line_, slot);
    line_ += ": member ";
    line_ += escaped(tarvok::member_file_name(entry.window));
    line_ += '\n';
    context_.out.write(line_);
  }

 private:
  std::string_view path_;
  const CheckOptions& options_;
  Context& context_;
  std::string line_;
};

}  // namespace

int run_check(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "check", kUsage, context)) return *settled;
  if (parsed.args.operands.empty()) return context.usage_error("check", "no container given");
  const CheckOptions options{parsed.args.has("json"), parsed.args.has("strict"),
                             parsed.args.has("verbose"), parsed.args.has("quiet")};
  // Member lines are plain text and would break up output meant to be one JSON object per line.
  if (options.json && options.verbose) return context.usage_error("check", "-v names members in text only, not with --json");
  Totals totals(parsed.args.has("totals"));
  Progress progress(context, parsed.args.has("progress"));
  // Attached before the first container is opened, so that the totals span all of them and not
  // just the last.
  context.attach(&totals);
  int status = kOk;
  for (const char* path : parsed.args.operands) {
    // Made anew for each container, since the sink carries the path that its lines begin with.
    PrintedFindings findings(path, options, context);
    // Declared outside the try block because the check below still needs it; the handler there
    // covers only the opening.
    std::unique_ptr<tarvok::ContainerFile> container;
    try {
      container = open_operand(path);
    } catch (...) {
      say_unreadable(path, context);
      status = kFailed;
      // For "missing.tv good.tv" the first is reported and the second still checked, and the run
      // ends with kFailed.
      continue;
    }
    // The container is only lent to the check by pointer; it stays owned here and is released at
    // the end of each round.
    const auto counts = check_container(path, findings, context, container.get(), true);
    // No counts at all is a failure too. With 0 errors and 2 notes the status stays as it was, but
    // becomes kFailed with --strict. Nothing sets it back to kOk, so a good container cannot hide
    // an earlier bad one.
    if (!counts || counts->errors != 0 || (options.strict && counts->notes != 0)) status = kFailed;
  }
  // Progress is ended before the totals are said, since both go to standard error and the totals
  // are to be the last line.
  progress.finish();
  totals.say("member", context);
  return status;
}

}  // namespace vok
