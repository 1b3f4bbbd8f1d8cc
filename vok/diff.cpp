// vok diff: each member that tarvok would leave, against the file of its
// name in a directory, byte for byte, writing nothing.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <new>
#include <string>

#include "commands.hpp"
#include "container_input.hpp"
#include "operand.hpp"
#include "container_walker.hpp"
#include "decimal.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "listing.hpp"
#include "member_name.hpp"
#include "platform.hpp"
#include "selection_options.hpp"
#include "source_file.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "totals.hpp"
#include "tarvok_view.hpp"
#include "viewed_members.hpp"

namespace vok {

namespace {

// The kinds listed under --json are the strings that compare passes to Differences::report, and
// the text forms are built there too, so wording and code have to change together.
constexpr std::string_view kUsage =
    "Usage: vok diff [-C DIR] [--json | -v] [--totals] [SELECTION] CONTAINER [NAME...]\n"
    "Compare each member that tarvok would leave from CONTAINER (\"-\" is\n"
    "standard input), or only the members NAME, with the file of its name in\n"
    "DIR, byte for byte, writing nothing: one line per difference,\n"
    "  NAME: missing\n"
    "  NAME: not a regular file          (a symbolic link is never followed)\n"
    "  NAME: cannot be read              (the system's reason said beside it)\n"
    "  NAME: size differs (member M, file F)\n"
    "  NAME: contents differ at byte K   (counted from 1, as cmp does)\n"
    "  NAME: not extracted by tarvok (WHY)\n"
    "Files of DIR that are no member are not reported.\n"
    "\n"
    "  -C, --directory=DIR  compare with DIR instead of the current directory\n"
    "  --json               one JSON object per difference: input, name, kind\n"
    "                       (missing, not-regular, unreadable, size, contents,\n"
    "                       not-extracted) and member_size, file_size, byte or\n"
    "                       reason\n"
    "  -v, --verbose        also NAME: same, for each member that is the same\n"
    "                       (in text only)\n"
    "  --totals             end with one line on standard error: how many\n"
    "                       members and bytes were compared, and how long\n"
    "  --progress           show members and bytes done, the rate and the time\n"
    "                       left, on standard error\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "SELECTION takes the options of 'vok list' (--member, --wildcards, --exclude,\n"
    "-T, --null, --index).\n"
    "\n"
    "Exit status: 0 when every member equals its file, 1 when one differs or a\n"
    "name is not in the container, 2 for a bad command line, a DIR or a\n"
    "container that cannot be read.\n";

// The parser files each option under its long name, so -C DIR is looked up as "directory" in
// run_diff.
constexpr auto kOptions = with_selection(
    std::array{OptionRule{"directory", 'C', true}, OptionRule{"json", 0, false},
               OptionRule{"verbose", 'v', false}, OptionRule{"totals", 0, false},
               OptionRule{"progress", 0, false}});

// 1 MiB, the most that is read at once from each side; compare_all allocates two of these.
constexpr std::size_t kBlock = std::size_t{1} << 20;

// Writes one line per difference to the data output and counts them; the count decides the exit
// status in run_diff. It keeps only a view of `input`, whose characters must outlive it.
class Differences {
 public:
  Differences(std::string_view input, bool json, Context& context)
      : input_(input), json_(json), context_(context) {}

  // The caller supplies both forms and json_ picks one. `kind` is put between quotes unescaped, so
  // it must be a plain word. `json_fields` directly follows the closing quote of the kind, so it
  // is either empty or starts with a comma, as number_field makes it.
  void report(std::string_view name, std::string_view kind, const std::string& text,
              const std::string& json_fields) {
    ++count_;
    // One string serves all reports; clearing it lets its storage be used again.
    line_.clear();
    if (json_) {
      line_.push_back('{');
      append_input(line_, input_);
      line_ += R"(,"name":)";
      append_json_string(line_, bytes_of(name));
      line_ += R"(,"kind":")";
      line_ += kind;
      line_.push_back('"');
      line_ += json_fields;
      line_.push_back('}');
    } else {
      line_ = escaped(name);
      line_ += ": ";
      line_ += text;
    }
    line_.push_back('\n');
    context_.out.write(line_);
  }
  [[nodiscard]] unsigned count() const noexcept { return count_; }

 private:
  std::string_view input_;
  bool json_;
  Context& context_;
  std::string line_;
  unsigned count_ = 0;
};

// Returns the text with its quotes, so it can directly follow a key and its colon.
std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, bytes_of(text));
  return out;
}

// Makes a field with its leading comma, to be appended after others: "byte" and 42 give
// ,"byte":42. The key is not escaped.
std::string number_field(std::string_view key, std::uint64_t value) {
  std::string field = ",\"";
  field += key;
  field += "\":";
  common::append_decimal(field, value);
  return field;
}

// The first byte (from 0) at which the member and the file differ, or
// nothing; both are `length` bytes long.
std::optional<std::uint64_t> first_difference(tarvok::ContainerFile& container,
                                              const tarvok::MemberRange& range,
                                              common::SourceFile& file, std::span<std::uint8_t> ours,
                                              std::span<std::uint8_t> theirs, std::string& failure) {
  // A length of 2500000 is read as 1048576, 1048576 and 402848 bytes. An empty member never enters
  // the loop and so equals an empty file. The minimum is taken in 64 bits before the cast, so a
  // long member is not cut short where size_t is narrower.
  for (std::uint64_t done = 0; done < range.length;) {
    const auto chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(range.length - done, ours.size()));
    container.read(range.offset + done, ours.first(chunk));
    if (const platform::ErrorCode error = file.read(done, theirs.first(chunk)); error != 0) {
      // An empty result otherwise means that the two are equal; only `failure` tells this case
      // apart, so a caller has to look at it first.
      failure = platform::error_text(error);
      return std::nullopt;
    }
    const auto ours_chunk = ours.first(chunk);
    // memcmp finds that they differ fast; the byte is looked for only then.
    if (std::memcmp(ours_chunk.data(), theirs.data(), chunk) != 0) {
      // memcmp has shown that the chunks differ, so mismatch stops before their end.
      const auto differs = std::ranges::mismatch(ours_chunk, theirs.first(chunk));
      // Offset of the chunk plus the place within it: index 5 of the second chunk gives 1048576 +
      // 5 = 1048581, which compare reports as byte 1048582.
      return done + static_cast<std::uint64_t>(differs.in1 - ours_chunk.begin());
    }
    done += chunk;
  }
  return std::nullopt;
}

// Tests one member from the cheapest question to the dearest and returns at the first difference,
// so a member gets at most one line. `ours` and `theirs` are scratch space whose contents mean
// nothing between calls.
void compare(tarvok::ContainerFile& container, const ViewedMembers::Member& member,
             std::string_view not_extracted, const std::string& directory, Differences& differences,
             std::span<std::uint8_t> ours, std::span<std::uint8_t> theirs, Context& context) {
  // Asked before the directory is looked at: tarvok leaves no file of such a member, so a file
  // that happens to have its name is not compared.
  if (!member.extracted) {
    differences.report(member.name, "not-extracted",
                       "not extracted by tarvok (" + std::string(not_extracted) + ")",
                       R"(,"reason":)" + json_string(not_extracted));
    return;
  }
  // A copy of its own, as the calls below need a terminated string.
  const std::string name(member.name);
  // Looked at from inside the directory; named with it in messages.
  const std::string path = directory.empty() ? name : directory + "/" + name;
  // The bare name is resolved against the current directory, which run_diff has already changed to
  // DIR. Only `regular` and `linked` go on to be opened.
  switch (platform::look_at_output(name.c_str())) {
    case platform::OutputTarget::absent:
      differences.report(member.name, "missing", "missing", {});
      return;
    case platform::OutputTarget::not_regular:
    case platform::OutputTarget::device_name:
    case platform::OutputTarget::rewritten_name:
    case platform::OutputTarget::alias:
      differences.report(member.name, "not-regular", "not a regular file", {});
      return;
    case platform::OutputTarget::regular:
    case platform::OutputTarget::linked:
      break;
  }
  common::SourceFile::Opened opened = common::SourceFile::open(name.c_str(), common::kStreamLimit);
  if (opened.status != common::SourceFile::Status::ok) {
    // The system's reason goes to the error stream, while the report puts the difference in the
    // data output and the count.
    context.diagnose(path, platform::error_text(opened.error));
    differences.report(member.name, "unreadable", "cannot be read", {});
    return;
  }
  const std::uint64_t size = opened.source.size();
  // Settled before any contents are read, and it gives first_difference the equal lengths that it
  // relies on.
  if (size != member.range.length) {
    std::string text = "size differs (member ";
    common::append_decimal(text, member.range.length);
    text += ", file ";
    common::append_decimal(text, size);
    text += ")";
    differences.report(member.name, "size", text,
                       number_field("member_size", member.range.length) + number_field("file_size", size));
    return;
  }
  std::string failure;
  const auto differs = first_difference(container, member.range, opened.source, ours, theirs, failure);
  if (!failure.empty()) {
    context.diagnose(path, failure);
    return;
  }
  if (differs) {
    std::string text = "contents differ at byte ";
    // Offsets count from 0 inside and from 1 in the report, in the text and in the JSON field
    // alike.
    common::append_decimal(text, *differs + 1);
    differences.report(member.name, "contents", text, number_field("byte", *differs + 1));
  }
}

// Compares every member of the view, in order: -v says NAME: same of each
// that is.
void compare_all(tarvok::ContainerFile& container, const ViewedMembers& members,
                 std::string_view not_extracted, const std::string& directory, bool verbose,
                 Differences& differences, Context& context) {
  context.expect(members.size(), members.total_length());
  // One allocation, split into two halves and used for every member. The bytes start unset;
  // first_difference reads only what it has just filled. Both halves must be equally long, since
  // the chunk size is taken from `ours` alone.
  const std::unique_ptr<std::uint8_t[]> blocks(new std::uint8_t[2 * kBlock]);  // NOLINT(*-avoid-c-arrays)
  const std::span<std::uint8_t> ours(blocks.get(), kBlock);
  const std::span<std::uint8_t> theirs(blocks.get() + kBlock, kBlock);
  for (std::size_t index = 0; index < members.size(); ++index) {
    const ViewedMembers::Member member = members[index];
    const auto before = differences.count();
    compare(container, member, not_extracted, directory, differences, ours, theirs, context);
    // The member counts with its full length whatever compare found, even when its file is missing
    // and nothing was read, so that progress moves on past it.
    context.counted(member.range.length);
    if (verbose && differences.count() == before) {
      context.out.write(escaped(member.name));
      context.out.write(": same\n");
    }
  }
}

}  // namespace

int run_diff(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "diff", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.empty()) return context.usage_error("diff", "no container given");
  const char* path = operands[0];
  Selection selection;
  if (const auto bad = parse_selection(parsed.args, std::span(operands).subspan(1), path, "diff",
                                        selection, context)) {
    return *bad;
  }
  // An empty string stands for the current directory, so an empty -C value acts as if the option
  // were not given.
  const std::string directory(parsed.args.value("directory").value_or(""));
  const bool verbose = parsed.args.has("verbose");
  // The "same" lines are plain text and would break up output that is meant to be one JSON object
  // per line.
  if (verbose && parsed.args.has("json")) {
    return context.usage_error("diff", "-v names members in text only, not with --json");
  }
  Totals totals(parsed.args.has("totals"));
  Progress progress(context, parsed.args.has("progress"));
  context.attach(&totals);
  try {
    // Opened before the change of directory below, as a relative container path has to be resolved
    // from where the command was started.
    const auto container = open_operand(path);
    // Files are looked at from inside DIR, which must let us in: one that
    // cannot be searched would make every file look missing.
    if (!directory.empty()) {
      if (const platform::ErrorCode error = platform::change_directory(directory.c_str()); error != 0) {
        context.diagnose(directory, platform::error_text(error));
        return kBadUsage;
      }
    }
    // The view, by name: a later member of a name replaces an earlier one.
    ViewedMembers members;
    tarvok::ContainerWalker walker(*container);
    TarvokView view;
    std::uint64_t slot = 0;
    while (const auto entry = walker.next()) {
      // Each entry goes through the view, selected or not, and before the selection is asked, so
      // the view follows the whole container.
      const TarvokView::Member member = view.take(*entry, slot, walker);
      const std::string_view name = tarvok::member_file_name(entry->window);
      // The slot advances for each entry, chosen or not, so indexes count from 0 over the whole
      // container: if only the third entry is wanted, it is still asked for as 2.
      if (selection.selects(slot++, name)) members.add(name, member);
    }
    int status = kOk;
    // Asked only after the walk, when `slot` holds the number of entries. A name or index without
    // a match sets the status but does not stop the comparison of the members that were found.
    for (const std::string& missing : selection.unmatched(slot)) {
      context.diagnose(path, missing);
      status = kFailed;
    }
    Differences differences(path, parsed.args.has("json"), context);
    compare_all(*container, members, view.end(), directory, verbose, differences, context);
    // Closed only now, since compare_all still reads the members' bytes from it.
    container->close();
    progress.finish();
    totals.say("member", context);
    // Either cause gives kFailed: with no differences but one unmatched name, `status` already
    // holds it.
    return differences.count() != 0 ? kFailed : status;
  } catch (const tarvok::FormatError& failed) {
    context.diagnose(path, describe_format_failure(failed.check(), 0));
  } catch (...) {
    // Takes whatever else is thrown above, including std::bad_alloc from the block buffer.
    say_unreadable(path, context);
  }
  // Reached from both handlers: a container that fails midway ends with this status even if
  // differences were already written.
  return kBadUsage;
}

}  // namespace vok
