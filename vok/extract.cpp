// vok extract: tarvok's extraction, into a chosen directory, optionally of
// some members only, without clobbering if asked, with a failing status.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "commands.hpp"
#include "container_input.hpp"
#include "extraction.hpp"
#include "operand.hpp"
#include "platform.hpp"
#include "selection_options.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "totals.hpp"

namespace vok {

namespace {

// Runs one extraction from command line to exit status. Bad options are turned away first, then
// the options are gathered into an ExtractRequest, the container is opened and extract_members
// does the work and yields the status. The request holds only pointers to locals of run_extract
// and lambdas that capture them by reference, so those locals must live until extract_members has
// returned. Progress and totals are closed off after that, whatever the status.
constexpr std::string_view kUsage =
    "Usage: vok extract [-C DIR] [-k | --skip-old-files] [-v] [--totals] [SELECTION]\n"
    "                   CONTAINER [NAME...]\n"
    "Extract the members of CONTAINER (\"-\" is standard input), or only the\n"
    "members NAME, as tarvok does: each member file is a new file of the user\n"
    "that replaces a file of the same name, never written through a link, and\n"
    "names that would leave the directory are refused. Nothing is printed on\n"
    "standard output unless -v is given.\n"
    "\n"
    "  -C, --directory=DIR    extract into DIR instead of the current directory\n"
    "  -k, --keep-old-files   leave a file that already has a member's name alone,\n"
    "                         say so on standard error, and go on; of members\n"
    "                         of one name, the first is written\n"
    "  --skip-old-files       leave anything that has a member's name alone,\n"
    "                         silently (status 0); of members of one name, the\n"
    "                         first is written\n"
    "  -v, --verbose          print the name of each file written (escaped as\n"
    "                         vok list does)\n"
    "  --totals               end with one line on standard error: how many\n"
    "                         members and bytes were written, and how long\n"
    "  --progress             show members and bytes done, the rate and the\n"
    "                         time left, on standard error\n"
    "  -h, --help             show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "SELECTION takes the options of 'vok list' (--member, --wildcards, --exclude,\n"
    "-T, --null, --index); NAMEs are exact names, or patterns with --wildcards.\n"
    "\n"
    "A member whose file cannot be created or written is reported and the next\n"
    "one is still tried; a damaged directory or member range (checks 33, 39, 44\n"
    "and 51) or a container that fails to read ends the container. With NAMEs,\n"
    "only the members asked for are checked against the container's size.\n"
    "Exit status: 0 when every member was extracted, 1 when a member failed, was\n"
    "kept (-k) or is not in the container, or the container is damaged or\n"
    "cannot be read, 2 for a bad command line or a DIR that cannot be entered.\n";

// Each rule gives the long name, the short letter (0 where there is none) and whether a value
// follows. The long names are the keys that has() and value() look up below, so a rename must be
// made in both places.
constexpr auto kOptions = with_selection(std::array{OptionRule{"directory", 'C', true},
                                                      OptionRule{"keep-old-files", 'k', false},
                                                      OptionRule{"skip-old-files", 0, false},
                                                      OptionRule{"verbose", 'v', false},
                                                      OptionRule{"totals", 0, false},
                                                      OptionRule{"progress", 0, false}});

}  // namespace

int run_extract(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  // A value here means that the command is already settled, and it is the exit status to return.
  if (const auto settled = settle_common_options(parsed, "extract", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.empty()) return context.usage_error("extract", "no container given");
  ExtractRequest request;
  request.path = operands[0];
  Selection selection;
  // The first operand is the container and the rest are member names: "vok extract a b c" opens a
  // and selects b and c. The check for no operands above must stay ahead of this, since subspan(1)
  // of an empty span is undefined.
  if (const auto bad = parse_selection(parsed.args, std::span(operands).subspan(1), request.path,
                                        "extract", selection, context)) {
    return *bad;
  }
  request.selection = &selection;
  request.keep = parsed.args.has("keep-old-files");
  request.skip = parsed.args.has("skip-old-files");
  // Each option gives a different outcome for a file that exists already (-k ends in status 1,
  // --skip-old-files in 0), so there is no sensible meaning for both.
  if (request.keep && request.skip) {
    return context.usage_error("extract", "-k and --skip-old-files cannot be given together");
  }
  if (parsed.args.has("verbose")) {
    // Set only with -v; otherwise the callback keeps its default value. The name is printed
    // exactly as it is passed in, with no escaping here.
    request.written = [&context](std::string_view shown) {
      context.out.write(shown);
      context.out.write("\n");
    };
  }
  request.flushed = &context.out;
  // The container is opened where it was named, then the directory changes.
  std::optional<std::string> directory;
  // The optional keeps "no -C" apart from an empty DIR, which still goes to change_directory and
  // is reported if that fails. The copy into a std::string provides the terminated string that
  // c_str() hands over.
  if (const auto value = parsed.args.value("directory")) directory = std::string(*value);
  // Returns nothing to let the extraction go on, or the status to end with. A DIR that cannot be
  // entered gives 2, unlike a container that cannot be opened, which gives 1.
  request.opened = [&]() -> std::optional<int> {
    if (!directory) return std::nullopt;
    const platform::ErrorCode error = platform::change_directory(directory->c_str());
    if (error == 0) return std::nullopt;
    // An empty DIR is shown as '', so that the message still names it.
    context.diagnose(directory->empty() ? "''" : *directory, platform::error_text(error));
    return kBadUsage;
  };
  Totals totals(parsed.args.has("totals"));
  Progress progress(context, parsed.args.has("progress"));
  context.attach(&totals);
  std::unique_ptr<tarvok::ContainerFile> container;
  try {
    // This comes before extract_members is given the callback that changes directory, so a
    // relative path is resolved from the starting directory: with "-C out a", a is looked for
    // beside out, not in it.
    container = open_operand(request.path);
  } catch (...) {
    // A failed open ends here with status 1: the directory has not been changed and no totals line
    // is printed.
    say_unreadable(request.path, context);
    return kFailed;
  }
  // The request only borrows the container; the unique_ptr still owns it and frees it when this
  // function returns.
  request.container = container.get();
  request.closes_container = true;
  const int status = extract_members(request, context);
  // Progress and totals both write to standard error, so the progress display is finished before
  // the totals line is written.
  progress.finish();
  totals.say("member", context);
  return status;
}

}  // namespace vok
