// vok cat: members' bytes to standard output, and nothing else.

#include <new>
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
#include "status.hpp"
#include "tarvok_view.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok cat CONTAINER NAME...\n"
    "Write the bytes of the members NAME of CONTAINER (\"-\" is standard input)\n"
    "to standard output, one after another, in the order given, and nothing\n"
    "else: the files that tarvok leaves. A name held twice gives the last such\n"
    "member; a member after a failure that ends the container for tarvok is\n"
    "not extracted by tarvok, and is not written.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when every member was written, 1 when a name is not in the\n"
    "container or not extracted by tarvok (the others are still written), the\n"
    "container is damaged or cannot be read, or standard output fails, 2 for a\n"
    "bad command line.\n";

// What the walk found for one name asked for.
struct Wanted {
  bool found = false;
  TarvokView::Member member;
  std::string not_extracted;  // why, when the name lies past the container's end
};

// Walks the container once, keeping for each name asked for its winning
// member in the tarvok view; false after a format failure that cuts the
// directory short (said on standard error).
bool find_members(tarvok::ContainerFile& container, const char* path,
                  std::unordered_map<std::string, Wanted>& wanted, Context& context) {
  tarvok::ContainerWalker walker(container);
  TarvokView view;
  std::uint64_t slot = 0;
  try {
    while (const auto entry = walker.next()) {
      const TarvokView::Member member = view.take(*entry, slot, walker);
      const auto found = wanted.find(TarvokView::key_of(tarvok::member_file_name(entry->window)));
      if (found != wanted.end()) {
        Wanted& name = found->second;
        if (member.fate != TarvokView::Fate::not_extracted) {
          name.found = true;
          name.member = member;
        } else if (!name.found && name.not_extracted.empty() && view.ended()) {
          name.not_extracted = view.end();
        }
      }
      ++slot;
    }
  } catch (const tarvok::FormatError& failed) {
    context.diagnose(path, describe_format_failure(failed.check(), failing_slot(failed.check(), slot)));
    return false;
  }
  return true;
}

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
    std::unordered_map<std::string, Wanted> wanted;
    for (const char* name : std::span(operands).subspan(1)) wanted.try_emplace(TarvokView::key_of(name));
    if (!find_members(*container, path, wanted, context)) status = kFailed;
    for (const char* name : std::span(operands).subspan(1)) {
      const Wanted& found = wanted.at(TarvokView::key_of(name));
      const std::string shown = escaped(name);
      if (!found.found) {
        context.diagnose(path, found.not_extracted.empty()
                                   ? shown + ": no such member"
                                   : shown + ": not extracted by tarvok (" + found.not_extracted + ")");
        status = kFailed;
        continue;
      }
      if (found.member.fate == TarvokView::Fate::empty) {
        context.diagnose(path, shown + ": check 51: its data do not lie within the container; "
                                       "tarvok leaves its file empty");
        status = kFailed;
        continue;
      }
      platform::File* out = context.out.file();
      if (out == nullptr) return kFailed;
      try {
        container->copy_member(found.member.range, *out);
      } catch (const tarvok::WriteError& failed) {
        context.out.copy_failed(failed.code());
        return kFailed;
      }
    }
    container->close();
  } catch (const tarvok::FormatError& failed) {
    context.diagnose(path, describe_format_failure(failed.check(), 0));
    return kFailed;
  } catch (const tarvok::ContainerReadError& failed) {
    context.diagnose(path, failed.system_text());
    return kFailed;
  } catch (const tarvok::OutOfMemoryError&) {
    context.diagnose(path, "out of memory");
    return kFailed;
  } catch (const std::bad_alloc&) {
    context.diagnose(path, "out of memory");
    return kFailed;
  }
  return status;
}

}  // namespace vok
