// vok rename: a member renamed, the container rewritten in place.

#include <array>
#include <string>

#include "commands.hpp"
#include "container_edit.hpp"
#include "container_edits.hpp"
#include "escape.hpp"
#include "name_rules.hpp"
#include "selection.hpp"
#include "progress.hpp"
#include "status.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok rename [--force] [-v] C OLD NEW\n"
    "Rename the member OLD of the container C to NEW: every member named OLD,\n"
    "so that tarvok leaves NEW with the bytes it left as OLD. NEW is checked as\n"
    "vok pack checks names, and no other member may have it (ignoring case).\n"
    "C is written anew under a temporary name beside it and renamed over it\n"
    "once whole, with its owner and mode; its members are copied as they are.\n"
    "\n"
    "  --force         edit C even where vok check finds errors in it\n"
    "  -v, --verbose   name each member renamed (by its new name) on standard\n"
    "                  error\n"
    "  --progress      show members and bytes written, the rate and the time\n"
    "                  left, on standard error\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 when C was rewritten, 1 when OLD is no member, NEW is\n"
    "refused or taken, C cannot be read or vok check finds an error in it, or\n"
    "the writing fails (C is left as it was), 2 for a bad command line or a C\n"
    "that is not a regular file of one link.\n";

// Only these three are rename's own; the names are the keys that run_rename passes to has(), so
// both must change together.
constexpr std::array kOptions = {OptionRule{"force", 0, false}, OptionRule{"verbose", 'v', false},
                                 OptionRule{"progress", 0, false}};

}  // namespace

// Opens the container for editing, then leaves the renaming itself to rename_member and passes on
// its status. Each stage can end the command: the command line, open(), and the edit.
int run_rename(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "rename", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  // Exactly three, so a forgotten name or an extra operand is refused before the container is
  // opened.
  if (operands.size() != 3) return context.usage_error("rename", "a container, an old and a new name are needed");
  const std::string_view old_name = operands[1];
  const std::string new_name = operands[2];
  ContainerEdit edit(operands[0], parsed.args.has("force"));
  // A value here is the exit status to end with; an empty result means the container is open and
  // the edit may go on.
  if (const auto refused = edit.open(context)) return *refused;
  // Made only after open() has succeeded, so its clock leaves out the time taken to open the
  // container, and the rate covers the edit alone.
  Progress progress(context, parsed.args.has("progress"));
  const EditDone done = rename_member(edit, old_name, new_name, context, parsed.args.has("verbose"));
  // Without a commit the container was not replaced, so finish() is skipped and no closing
  // progress line suggests that the work was completed. The status comes from rename_member either
  // way; committed decides only about that line.
  if (!done.committed) return done.status;
  progress.finish();
  return done.status;
}

}  // namespace vok
