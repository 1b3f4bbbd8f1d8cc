// vok extract: tarvok's extraction, into a chosen directory, optionally of
// some members only, without clobbering if asked, with a failing status.

#include <array>
#include <optional>
#include <string>

#include "commands.hpp"
#include "container_input.hpp"
#include "container_walker.hpp"
#include "copy_ahead.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "member_writer.hpp"
#include "members_in_flight.hpp"
#include "name_rules.hpp"
#include "platform.hpp"
#include "selection.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "totals.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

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

constexpr auto kOptions = with_selection(std::array{OptionRule{"directory", 'C', true},
                                                      OptionRule{"keep-old-files", 'k', false},
                                                      OptionRule{"skip-old-files", 0, false},
                                                      OptionRule{"verbose", 'v', false},
                                                      OptionRule{"totals", 0, false},
                                                      OptionRule{"progress", 0, false}});

struct Request {
  const char* path = nullptr;
  Selection selection;
  bool keep = false;   // -k: what has a member's name stays, and is reported
  bool skip = false;   // --skip-old-files: it stays, silently
  bool verbose = false;
  std::optional<std::string> directory;
};

// Why a member's file could not be made.
std::string creation_failure(const tarvok::CreateError& failed) {
  using platform::Refusal;
  if (failed.cause() == tarvok::CreateError::Cause::name) {
    return std::string(kRefusedNameReason);
  }
  switch (failed.refusal()) {
    case Refusal::symbolic_link:
      return "refused: a symbolic link is in the way";
    case Refusal::directory:
      return "refused: a directory is in the way";
    case Refusal::special_file:
      return "refused: a FIFO, socket or device is in the way";
    case Refusal::linked_file:
      return "refused: the file has other hard links";
    case Refusal::others_file:
      return "refused: another user's file in a directory we cannot write";
    case Refusal::device_name:
      return "refused: Windows keeps the name for a device or stores it under another";
    case Refusal::none:
      break;
  }
  return failed.code() != 0 ? platform::error_text(failed.code()) : "cannot be created";
}

// Writes one member; false after saying why it failed (the next member is
// still tried).
bool extract_member(tarvok::ContainerFile& container, tarvok::ContainerWalker& walker,
                    const tarvok::MemberEntry& entry, const std::string& shown,
                    const Request& request, int& status, Context& context) {
  const char* path = request.path;
  if (common::valid_utf8_prefix(entry.window) != entry.window.size()) {
    context.diagnose(path, shown + ": the name window is not valid UTF-8");
    return false;
  }
  const platform::Existing existing =
      request.keep || request.skip ? platform::Existing::keep : platform::Existing::replace;
  try {
    if (!tarvok::write_member_file(container, walker, entry, context.out, existing)) {
      if (request.keep) {
        context.diagnose(path, shown + ": exists, kept");
        status = kFailed;
      }
      return true;
    }
  } catch (const tarvok::CreateError& failed) {
    context.diagnose(path, shown + ": " + creation_failure(failed));
    return false;
  } catch (const tarvok::WriteError& failed) {
    context.diagnose(path, shown + ": " + platform::error_text(failed.code() != 0
                                                                 ? failed.code()
                                                                 : platform::write_fault_code()));
    return false;
  }
  context.counted(entry.end - entry.start);
  if (request.verbose) {
    context.out.write(shown);
    context.out.write("\n");
  }
  return true;
}

// Members copied ahead by other threads, told of in their order, with what
// one thread would say of each: a member whose name is taken (kept, or
// replaced) or that could not be written ahead is written here in its turn.
class MembersAhead final : public tarvok::MembersInFlight<tarvok::MemberEntry> {
 public:
  MembersAhead(tarvok::ContainerFile& container, tarvok::ContainerWalker& walker,
               const Request& request, int& status, Context& context)
      : MembersInFlight(container, walker), request_(request), status_(status),
        context_(context) {}

  bool hand_out(const tarvok::MemberEntry& entry) { return MembersInFlight::hand_out(entry, entry); }

  void reached(std::uint64_t /*job*/) override {}
  void written(std::uint64_t job) override {
    context_.counted(entry(job).end - entry(job).start);
    if (!request_.verbose) return;
    context_.out.write(escaped(tarvok::member_file_name(entry(job).window)));
    context_.out.write("\n");
  }
  void read_failed(std::uint64_t /*job*/, const platform::CopyResult& failed) override {
    container_.raise(failed);  // the container cannot be read: it ends here
  }
  void redo(std::uint64_t job) override {
    const tarvok::MemberEntry& member = entry(job);
    if (!extract_member(container_, walker_, member, escaped(tarvok::member_file_name(member.window)),
                        request_, status_, context_)) {
      status_ = kFailed;
    }
  }

 private:
  const Request& request_;
  int& status_;
  Context& context_;
};

// Extracts what `request` asks for; the status it earns.
int extract(Request& request, Context& context) {
  const char* path = request.path;
  std::uint64_t index = 0;
  try {
    // The container is opened where it was named, then the directory changes.
    const auto container = open_container(path);
    context.expect(0, container->size());
    if (request.directory) {
      const platform::ErrorCode error = platform::change_directory(request.directory->c_str());
      if (error != 0) {
        // An empty DIR is shown as '', so that the message still names it.
        context.diagnose(request.directory->empty() ? "''" : *request.directory,
                         platform::error_text(error));
        return kBadUsage;
      }
    }
    tarvok::ContainerWalker walker(*container);
    int status = kOk;
    MembersAhead ahead(*container, walker, request, status, context);
    for (;;) {
      const auto entry = ahead.next([&] { return walker.next(); });
      if (!entry) break;
      const std::string_view name = tarvok::member_file_name(entry->window);
      if (!request.selection.selects(index++, name)) continue;
      if (ahead.hand_out(*entry)) continue;
      ahead.finish();
      if (!extract_member(*container, walker, *entry, escaped(name), request, status, context)) {
        status = kFailed;
      }
    }
    ahead.finish();
    container->close();
    for (const std::string& missing : request.selection.unmatched(index)) {
      context.diagnose(path, missing);
      status = kFailed;
    }
    return status;
  } catch (const tarvok::FormatError& failed) {
    const std::uint64_t slot = failed.check() == 51 ? index - 1 : failing_slot(failed.check(), index);
    context.diagnose(path, describe_format_failure(failed.check(), failed.check() == 33 ? 0 : slot));
  } catch (...) {
    say_unreadable(path, context);
  }
  return kFailed;
}

}  // namespace

int run_extract(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "extract", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.empty()) return context.usage_error("extract", "no container given");
  Request request;
  request.path = operands[0];
  if (const auto bad = Selection::parse(parsed.args, std::span(operands).subspan(1), request.path,
                                        "extract", request.selection, context)) {
    return *bad;
  }
  request.keep = parsed.args.has("keep-old-files");
  request.skip = parsed.args.has("skip-old-files");
  if (request.keep && request.skip) {
    return context.usage_error("extract", "-k and --skip-old-files cannot be given together");
  }
  request.verbose = parsed.args.has("verbose");
  if (const auto directory = parsed.args.value("directory")) {
    request.directory = std::string(*directory);
  }
  Totals totals(parsed.args.has("totals"));
  Progress progress(context, parsed.args.has("progress"));
  context.attach(&totals);
  const int status = extract(request, context);
  progress.finish();
  totals.say("member", context);
  return status;
}

}  // namespace vok
