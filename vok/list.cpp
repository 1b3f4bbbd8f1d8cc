// vok list: the members of containers, without extracting them.

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "commands.hpp"
#include "container_input.hpp"
#include "operand.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "selection_options.hpp"
#include "listing.hpp"
#include "status.hpp"
#include "totals.hpp"

namespace vok {

namespace {

// Walks each container in turn and prints a line for each selected member as it is reached, so the
// members ahead of any damage are already listed when it is found. One Selection is parsed once
// and shared by all containers; list_container restarts it, offers it every member, and at the end
// asks which requests matched nothing. A failure is reported and becomes status 1, but the next
// container is still listed.
constexpr std::string_view kUsage =
    "Usage: vok list [--json] [--totals] [SELECTION] CONTAINER...\n"
    "List the members of each CONTAINER (\"-\" is standard input) without\n"
    "extracting them: one line per member with its index, its byte offset in\n"
    "the container, its size and its name.\n"
    "\n"
    "  --json      one JSON object per line: input (the CONTAINER, escaped as\n"
    "              names are, with input_hex when it is not valid UTF-8), index,\n"
    "              offset, size, name (null when it is not valid UTF-8) and window\n"
    "              (the 13-byte name window in hex)\n"
    "  --totals    end with one line on standard error: how many members and\n"
    "              bytes, and how long\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "SELECTION lists only some members of each CONTAINER:\n"
    "  --member=NAME        the members named NAME (repeatable)\n"
    "  --wildcards          NAMEs are shell patterns (* ? [...] and \\ escapes)\n"
    "  --exclude=PATTERN    not the members whose names match PATTERN\n"
    "  -T, --files-from=FILE  the names listed in FILE, one a line, escaped as\n"
    "                       listed here (\"-\": standard input)\n"
    "  --null               FILE's names are NUL-separated raw bytes\n"
    "  --index=N[-M][,...]  the members at these indexes\n"
    "\n"
    "Names are escaped so that each line is one line of text: a byte that is not\n"
    "part of a printable UTF-8 character reads \\xNN, a backslash \\\\ (format\n"
    "characters, separators, private use and unassigned code points count as\n"
    "not printable).\n"
    "Exit status: 0 when every container was listed whole, 1 when one could not\n"
    "be read or failed a format check (the members before it are listed), 2 for\n"
    "a bad command line.\n";

constexpr auto kOptions =
    with_selection(std::array{OptionRule{"json", 0, false}, OptionRule{"totals", 0, false}});

// Lists one container; false when it fails.
bool list_container(const char* path, bool json, bool heading, Selection& selection,
                    Context& context) {
  // The selection is shared between containers, so what it noted about the previous one must not
  // carry over into this one.
  selection.start_container();
  // Declared outside the try block because the handler for format errors needs to know how far the
  // walk came.
  std::uint64_t index = 0;
  try {
    const auto container = open_operand(path);
    tarvok::ContainerWalker walker(*container);
    // Written only once the container is open, so one that cannot be opened gets a diagnostic and
    // no heading.
    if (heading) {
      std::string line = escaped(path);
      line += ":\n";
      context.out.write(line);
    }
    std::string line;
    while (const auto entry = walker.next()) {
      // Worked out before the selection is consulted, so a member with a bad range ends the
      // listing even if it was not asked for.
      const tarvok::MemberRange range = walker.member_range(*entry);
      if (selection.selects(index, tarvok::member_file_name(entry->window))) {
        const ListedMember member{path, index, range.offset, range.length, entry->window};
        write_line(context.out, line, json, member);
        context.counted(range.length);
      }
      // Counts every member, selected or not, so the index printed is the position in the
      // container: --index=2 prints a line with index 2, not 0.
      ++index;
    }
    // Closed explicitly inside the try block, so that an exception from closing is reported by the
    // handlers below and makes the container count as failed.
    container->close();
    bool whole = true;
    // By now index is the number of members. This is reached only after a complete walk, so a
    // damaged container is not also blamed for names that may lie beyond the damage.
    for (const std::string& missing : selection.unmatched(index)) {
      context.diagnose(path, missing);
      whole = false;
    }
    return whole;
  } catch (const tarvok::FormatError& error) {
    // Check 51 concerns the member at hand, and index has not yet moved past it: after three good
    // members it reports slot 3. Check 33 is reported at slot 0, and failing_slot works out the
    // place for the others.
    const std::uint64_t slot =
        error.check() == 51 ? index : (error.check() == 33 ? 0 : failing_slot(error.check(), index));
    context.diagnose(path, describe_format_failure(error.check(), slot));
  } catch (...) {
    say_unreadable(path, context);
  }
  return false;
}

}  // namespace

int run_list(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "list", kUsage, context)) return *settled;
  const auto& containers = parsed.args.operands;
  if (containers.empty()) return context.usage_error("list", "no container given");
  const bool json = parsed.args.has("json");
  Selection selection;
  // Standard input may be wanted by a container and by -T alike, so parse_selection is told when a
  // container already uses it. No operands are passed as names, because here they are all
  // containers.
  const bool from_input =
      std::ranges::any_of(containers, [](const char* path) { return std::string_view(path) == "-"; });
  if (const auto bad = parse_selection(parsed.args, {}, from_input ? "-" : "", "list", selection,
                                        context)) {
    return *bad;
  }
  Totals totals(parsed.args.has("totals"));
  context.attach(&totals);
  int status = kOk;
  for (std::size_t i = 0; i < containers.size(); ++i) {
    // JSON lines carry their container in the input field, and a single container needs no heading
    // to tell it apart.
    const bool heading = !json && containers.size() > 1;
    if (heading && i != 0) context.out.write("\n");
    // The status is only ever set to failed, never back: if the second of three containers fails,
    // the third is still listed and the result is 1.
    if (!list_container(containers[i], json, heading, selection, context)) status = kFailed;
  }
  totals.say("member", context);
  return status;
}

}  // namespace vok
