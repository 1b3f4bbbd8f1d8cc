// vok cat: members' bytes to standard output, and nothing else.

#include <string>
#include <unordered_map>

#include "commands.hpp"
#include "container_input.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "platform.hpp"
#include "standard_output_file.hpp"
#include "status.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok cat CONTAINER NAME...\n"
    "Write the bytes of the members NAME of CONTAINER (\"-\" is standard input)\n"
    "to standard output, one after another, in the order given, and nothing\n"
    "else. A name held twice gives the last such member, the one that tarvok\n"
    "leaves on disk.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when every member was written, 1 when a name is not in the\n"
    "container (the others are still written) or the container is damaged or\n"
    "cannot be read, 2 for a bad command line.\n";


}  // namespace

int run_cat(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, {});
  if (const auto settled = settle_common_options(parsed, "cat", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.size() < 2) return context.usage_error("cat", "a container and at least one name are needed");
  const char* path = operands[0];
  int status = kOk;
  try {
    const auto container = open_container(path);
    tarvok::ContainerWalker walker(*container);
    // The last member of each name, as the directory holds them.
    std::unordered_map<std::string, tarvok::MemberEntry> members;
    std::uint64_t index = 0;
    try {
      while (const auto entry = walker.next()) {
        members[std::string(tarvok::member_file_name(entry->window))] = *entry;
        ++index;
      }
    } catch (const tarvok::FormatError& failed) {
      // What the directory held before the damage is still written.
      context.diagnose(path, describe_format_failure(failed.check(), failing_slot(failed.check(), index)));
      status = kFailed;
    }
    StandardOutputFile out;
    for (std::size_t i = 1; i < operands.size(); ++i) {
      const std::string_view name = operands[i];
      const std::string shown = escaped(name);
      const auto found = members.find(std::string(name));
      if (found == members.end()) {
        context.diagnose(path, shown + ": no such member");
        status = kFailed;
        continue;
      }
      try {
        container->copy_member(walker.member_range(found->second), out.file());
      } catch (const tarvok::FormatError&) {
        context.diagnose(path, shown + ": check 51: its data do not lie within the container");
        status = kFailed;
      } catch (const tarvok::WriteError&) {
        context.diagnose("standard output", "write error");
        return kFailed;
      }
    }
    container->close();
  } catch (const tarvok::FormatError& failed) {
    context.diagnose(path, describe_format_failure(failed.check(), 0));
    return kFailed;
  } catch (const tarvok::Error& failed) {
    context.diagnose({}, failed.message());
    return kFailed;
  }
  return status;
}

}  // namespace vok
