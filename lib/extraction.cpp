#include "extraction.hpp"

#include <memory>
#include <string>

#include "container_input.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "member_writer.hpp"
#include "members_in_flight.hpp"
#include "name_rules.hpp"
#include "platform.hpp"
#include "status.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

// Why a member's file could not be made.
std::string creation_failure(const tarvok::CreateError& failed) {
  using platform::Refusal;
  // A refused name has one fixed reason, so refusal() and code() are not looked at.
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
                    const ExtractRequest& request, const platform::OutputDirectory& directory,
                    int& status, Reporter& context) {
  const char* path = request.path;
  if (common::valid_utf8_prefix(entry.window) != entry.window.size()) {
    context.diagnose(path, shown + ": the name window is not valid UTF-8");
    return false;
  }
  const platform::Existing existing =
      request.keep || request.skip ? platform::Existing::keep : platform::Existing::replace;
  try {
    if (!tarvok::write_member_file(container, walker, entry, request.flushed, existing, directory)) {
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
  if (request.written) request.written(shown);
  return true;
}

// A member failed, and with `ends_at_failure` its container ends there, as
// tarvok's does (said already).
struct ContainerEnded {};

void member_failed(const ExtractRequest& request, int& status) {
  status = kFailed;
  // Thrown rather than returned, because redo() also fails through here, from inside the queue's
  // own calls, and the walk must stop from there too.
  if (request.ends_at_failure) throw ContainerEnded();
}

// Members copied ahead by other threads, told of in their order, with what
// one thread would say of each: a member whose name is taken (kept, or
// replaced) or that could not be written ahead is written here in its turn.
class MembersAhead final : public tarvok::MembersInFlight<tarvok::MemberEntry> {
 public:
  MembersAhead(tarvok::ContainerFile& container, tarvok::ContainerWalker& walker,
               const ExtractRequest& request, const platform::OutputDirectory& directory, int& status,
               Reporter& context)
      : MembersInFlight(container, walker, directory), request_(request), directory_(directory),
        status_(status), context_(context) {
    // Where only some members are picked, the container's size says
    // nothing of how much is to be copied.
    if (request.selection == nullptr) expect(container.source().size());
  }

  bool hand_out(const tarvok::MemberEntry& entry) { return MembersInFlight::hand_out(entry, entry); }

  void reached(std::uint64_t /*job*/) override {}
  void written(std::uint64_t job) override {
    context_.counted(entry(job).end - entry(job).start);
    if (request_.written) request_.written(escaped(tarvok::member_file_name(entry(job).window)));
  }
  void read_failed(std::uint64_t /*job*/, const platform::CopyResult& failed) override {
    container_.raise(failed);  // the container cannot be read: it ends here
  }
  void redo(std::uint64_t job) override {
    const tarvok::MemberEntry& member = entry(job);
    if (!extract_member(container_, walker_, member, escaped(tarvok::member_file_name(member.window)),
                        request_, directory_, status_, context_)) {
      member_failed(request_, status_);
    }
  }

 private:
  const ExtractRequest& request_;
  const platform::OutputDirectory& directory_;
  int& status_;
  Reporter& context_;
};

}  // namespace

int extract_members(const ExtractRequest& request, Reporter& context) {
  const char* path = request.path;
  std::uint64_t index = 0;
  try {
    std::unique_ptr<tarvok::ContainerFile> opened;
    tarvok::ContainerFile* container = request.container;
    if (container == nullptr) {
      opened = open_container(path);
      container = opened.get();
    }
    context.expect(0, container->size());
    if (request.opened) {
      if (const auto ended = request.opened()) return *ended;
    }
    tarvok::ContainerWalker walker(*container);
    int status = kOk;
    // Opened once: every file is made in the directory opened here, even if
    // its path names another one meanwhile.
    const platform::OutputDirectory directory(request.directory);
    MembersAhead ahead(*container, walker, request, directory, status, context);
    for (;;) {
      const auto entry = ahead.next([&] { return walker.next(); });
      if (!entry) break;
      const std::string_view name = tarvok::member_file_name(entry->window);
      if (request.selection != nullptr && !request.selection->selects(index, name)) {
        ++index;
        continue;
      }
      ++index;
      if (ahead.hand_out(*entry)) continue;
      ahead.finish();
      if (!extract_member(*container, walker, *entry, escaped(name), request, directory, status, context)) {
        member_failed(request, status);
      }
    }
    ahead.finish();
    context.walked(container->size());
    if (opened) opened->close();
    if (request.closes_container) container->close();
    if (request.selection != nullptr) {
      for (const std::string& missing : request.selection->unmatched(index)) {
        context.diagnose(path, missing);
        status = kFailed;
      }
    }
    return status;
  } catch (const ContainerEnded&) {
    // Said already.
  } catch (const tarvok::FormatError& failed) {
    const std::uint64_t slot = failed.check() == 51 ? index - 1 : failing_slot(failed.check(), index);
    context.diagnose(path, describe_format_failure(failed.check(), failed.check() == 33 ? 0 : slot));
  } catch (...) {
    say_unreadable(path, context);
  }
  return kFailed;
}

}  // namespace vok
