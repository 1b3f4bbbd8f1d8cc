// vok cat: members' bytes to standard output, and nothing else.

#include <array>
#include <new>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.hpp"
#include "container_input.hpp"
#include "operand.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "platform.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "selection_options.hpp"
#include "tarvok_view.hpp"

namespace vok {

namespace {

// Walks the container's directory once to settle which member each requested name stands for, and
// only then copies the bytes, so nothing is written before the last duplicate has been seen. Exact
// names are entered before the walk and matches of patterns or indexes during it, which fixes the
// output order. A name that is missing, empty or not extracted is reported and the rest are still
// written, while a failing output ends the run at once.
constexpr std::string_view kUsage =
    "Usage: vok cat [SELECTION] CONTAINER NAME...\n"
    "Write the bytes of the members NAME of CONTAINER (\"-\" is standard input)\n"
    "to standard output, one after another, in the order given, and nothing\n"
    "else: the files that tarvok leaves. A name held twice gives the last such\n"
    "member; a member after a failure that ends the container for tarvok is\n"
    "not extracted by tarvok, and is not written.\n"
    "\n"
    "  --progress  show members and bytes written, the rate and the time left,\n"
    "              on standard error\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "SELECTION takes the options of 'vok list' (--member, --wildcards, --exclude,\n"
    "-T, --null, --index); members that patterns or indexes match follow the\n"
    "names given, in the order of the directory.\n"
    "\n"
    "Exit status: 0 when every member was written, 1 when a name is not in the\n"
    "container or not extracted by tarvok (the others are still written), the\n"
    "container is damaged or cannot be read, or standard output fails, 2 for a\n"
    "bad command line.\n";

// What the walk found for one name asked for.
struct Wanted {
  std::string name;  // as asked for, or as matched by a pattern or index
  // Set once a member of this name that tarvok extracts has been met; until then the member below
  // holds only its defaults.
  bool found = false;
  TarvokView::Member member;
  // The first reason met is kept, and it is used only if no extracted member of the name turns up.
  std::string not_extracted;  // why, when the name lies past the container's end
};

// The names to write, in order: the exact names as given, then those that
// patterns and indexes match, in the order of the directory.
class Wanteds {
 public:
  // The pointer leads into a vector, so it holds only until the next add, which may move the
  // items.
  Wanted* find(const std::string& key) {
    const auto found = places_.find(key);
    return found == places_.end() ? nullptr : &items_[found->second];
  }
  // Call this only for a key that find does not know: a known key would keep its old place while a
  // second item was still appended. The place is recorded before the vector grows, so the first
  // item gets 0.
  Wanted& add(const std::string& key, std::string_view name) {
    places_.emplace(key, items_.size());
    Wanted& added = items_.emplace_back();
    added.name = name;
    return added;
  }
  std::vector<Wanted>& items() { return items_; }

 private:
  std::vector<Wanted> items_;
  // Indexes into items_ rather than pointers, since they stay right when the vector reallocates.
  std::unordered_map<std::string, std::size_t> places_;
};

// Walks the container once, keeping for each name selected its winning
// member in the tarvok view (memory for the names selected only); false
// after a format failure that cuts the directory short (said on standard
// error). `count` is how many members the walk met.
bool find_members(tarvok::ContainerFile& container, const char* path, Selection& selection,
                  Wanteds& wanted, std::uint64_t& count, Context& context) {
  tarvok::ContainerWalker walker(container);
  TarvokView view;
  // The slot is the caller's count itself, so the caller has the number of members met even when
  // the walk is cut short by an exception.
  std::uint64_t& slot = count;
  try {
    while (const auto entry = walker.next()) {
      // The view takes every entry, selected or not, before the selection is asked, because it
      // also keeps whether the container has ended for tarvok.
      const TarvokView::Member member = view.take(*entry, slot, walker);
      const std::string_view name = tarvok::member_file_name(entry->window);
      if (selection.selects(slot, name)) {
        const std::string key = TarvokView::key_of(name);
        Wanted* found = wanted.find(key);
        // A pattern or index that matches a member tarvok does not extract adds no item. A name
        // given exactly already has one, so the reason can be recorded for it.
        if (found == nullptr && member.fate != TarvokView::Fate::not_extracted) {
          found = &wanted.add(key, name);
        }
        if (found != nullptr) {
          if (member.fate != TarvokView::Fate::not_extracted) {
            found->found = true;
            // A later member overwrites an earlier one: with A.TXT in slots 1 and 4, the bytes of
            // slot 4 are written, in the place the name first took.
            found->member = member;
          } else if (!found->found && found->not_extracted.empty() && view.ended()) {
            // A member past the end does not undo one found before it, so the earlier member is
            // still written.
            found->not_extracted = view.end();
          }
        }
      }
      ++slot;
    }
  } catch (const tarvok::FormatError& failed) {
    // The slot was not advanced for the entry that failed, so it still tells how far the walk got.
    context.diagnose(path, describe_format_failure(failed.check(), failing_slot(failed.check(), slot)));
    return false;
  }
  return true;
}

constexpr auto kOptions = with_selection(std::array{OptionRule{"progress", 0, false}});

}  // namespace

int run_cat(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "cat", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.empty()) return context.usage_error("cat", "a container and at least one name are needed");
  const char* path = operands[0];
  Selection selection;
  if (const auto bad = parse_selection(parsed.args, std::span(operands).subspan(1), path, "cat",
                                        selection, context)) {
    return *bad;
  }
  // A container with neither names nor selection options is refused here instead of being written
  // out whole.
  if (!selection.narrowed()) return context.usage_error("cat", "a container and at least one name are needed");
  Progress progress(context, parsed.args.has("progress"));
  int status = kOk;
  try {
    const auto container = open_operand(path);
    Wanteds wanted;
    for (const std::string_view name : selection.exact_names()) {
      // A name given twice is entered once, so "A.TXT A.TXT" writes the member a single time.
      if (wanted.find(TarvokView::key_of(name)) == nullptr) wanted.add(TarvokView::key_of(name), name);
    }
    std::uint64_t count = 0;
    // A damaged directory only sets the status; members found before the damage are still written
    // below.
    if (!find_members(*container, path, selection, wanted, count, context)) status = kFailed;
    // This has to wait for the walk, as it needs the count of members met.
    for (const std::string& missing : selection.unmatched(count, false)) {
      context.diagnose(path, missing);
      status = kFailed;
    }
    context.expect(wanted.items().size(),
                   std::accumulate(wanted.items().begin(), wanted.items().end(), std::uint64_t{0},
                                   [](std::uint64_t sum, const Wanted& found) {
                                     // A name that was not found adds nothing to the expected
                                     // bytes: one found member of 300 bytes and one missing name
                                     // give 2 items and 300 bytes.
                                     return sum + (found.found ? found.member.range.length : 0);
                                   }));
    for (const Wanted& found : wanted.items()) {
      const std::string shown = escaped(found.name);
      if (!found.found) {
        context.diagnose(path, found.not_extracted.empty()
                                   ? no_such_member(found.name, selection.wildcards())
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
        // A failed write is caught right here, so that it is reported against the output and not
        // by the outer handler, which blames the container.
        container->copy_member(found.member.range, *out);
      } catch (const tarvok::WriteError& failed) {
        context.out.copy_failed(failed.code());
        return kFailed;
      }
      // Counted after the copy, so progress covers only members written in full.
      context.counted(found.member.range.length);
    }
    // Closed inside the try block, so an exception from closing is reported and fails the run as
    // well.
    container->close();
    progress.finish();
  } catch (const tarvok::FormatError& failed) {
    // Format failures of the walk were already handled in find_members; this one comes from
    // outside it and has no slot to name, hence 0.
    context.diagnose(path, describe_format_failure(failed.check(), 0));
    return kFailed;
  } catch (...) {
    say_unreadable(path, context);
    return kFailed;
  }
  return status;
}

}  // namespace vok
