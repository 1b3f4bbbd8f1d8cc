// vok delete: members taken out of a container, rewritten in place.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "commands.hpp"
#include "container_edit.hpp"
#include "container_edits.hpp"
#include "escape.hpp"
#include "selection_options.hpp"
#include "progress.hpp"
#include "status.hpp"

namespace vok {

namespace {

// settle_common_options writes this text for --help. The options under SELECTION come from
// kSelectionOptions, the other three from kOptions below, so a change to either table needs one
// here.
constexpr std::string_view kUsage =
    "Usage: vok delete [--force] [-v] [SELECTION] C [NAME...]\n"
    "Take the members named NAME out of the container C: every member of each\n"
    "NAME, so that tarvok leaves no file of it. C is written anew under a\n"
    "temporary name beside it and renamed over it once whole, with its\n"
    "owner and mode; the other members are copied as they are.\n"
    "\n"
    "  --force         edit C even where vok check finds errors in it\n"
    "  -v, --verbose   name each member taken out on standard error\n"
    "  --progress      show members and bytes written, the rate and the time\n"
    "                  left, on standard error\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "SELECTION, as vok extract takes it, chooses more members:\n"
    "  --member=NAME        the members named NAME (repeatable)\n"
    "  --wildcards          NAMEs are shell patterns (* ? [...] and \\ escapes)\n"
    "  --exclude=PATTERN    not the members whose names match PATTERN\n"
    "  -T, --files-from=FILE  the names listed in FILE, one a line, escaped as\n"
    "                       vok list prints them (\"-\": standard input)\n"
    "  --null               FILE's names are NUL-separated raw bytes\n"
    "  --index=N[-M][,...]  the members at these indexes\n"
    "\n"
    "Exit status: 0 when C was rewritten, 1 when a NAME or index matches no\n"
    "member (then nothing is changed), C cannot be read or vok check finds an\n"
    "error in it, or the writing fails (C is left as it was), 2 for a bad\n"
    "command line or a C that is not a regular file of one link.\n";

// The shared selection rules come first, then this command's own three. Another option needs both
// a larger array size and its own index; as the table is built at compile time, an index past the
// end given to at() stops the build.
constexpr auto kOptions = [] {
  std::array<OptionRule, kSelectionOptions.size() + 3> rules{};
  std::ranges::copy(kSelectionOptions, rules.begin());
  rules.at(kSelectionOptions.size()) = OptionRule{"force", 0, false};
  rules.at(kSelectionOptions.size() + 1) = OptionRule{"verbose", 'v', false};
  rules.at(kSelectionOptions.size() + 2) = OptionRule{"progress", 0, false};
  return rules;
}();

}  // namespace

int run_delete(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "delete", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.empty()) return context.usage_error("delete", "no container given");
  Selection selection;
  // The first operand is the container and only those after it are member names. This runs before
  // the container is opened, so a bad selection ends the command with the container untouched.
  if (const auto bad = parse_selection(parsed.args, std::span(operands).subspan(1), operands.front(),
                                        "delete", selection, context)) {
    return *bad;
  }
  // With neither names nor selection options there is nothing that narrows the choice, and that
  // must not be taken to mean every member, so a bare "vok delete C" is a usage error.
  if (!selection.narrowed()) return context.usage_error("delete", "no member named");
  ContainerEdit edit(operands.front(), parsed.args.has("force"));
  // A value here is the exit status of a refusal; the members are deleted only after open has
  // returned nothing.
  if (const auto refused = edit.open(context)) return *refused;
  Progress progress(context, parsed.args.has("progress"));

  const bool verbose = parsed.args.has("verbose");
  const EditDone done = delete_members(
      edit, selection, [&](std::string_view name) {
        // note writes its line as it is, so the name has to be escaped here.
        if (verbose) context.note(escaped(name));
      },
      context);
  // The progress display is finished only for an edit that was committed; the exit status is the
  // one in `done` either way.
  if (!done.committed) return done.status;
  progress.finish();
  return done.status;
}

}  // namespace vok
