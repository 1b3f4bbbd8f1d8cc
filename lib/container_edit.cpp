#include "container_edit.hpp"

#include "check_container.hpp"
#include "decimal.hpp"
#include "container_input.hpp"
#include "container_walker.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "status.hpp"

namespace vok {

namespace {

// The first error vok check would print, as its text line.
struct FirstError final : CheckSink {
  void finding(const Finding& finding) override {
    // Later errors still raise the count that open() tests; only the text of the first is kept.
    if (finding.error && text.empty()) append_text(text, finding);
  }
  void checking(std::uint64_t /*slot*/, const tarvok::MemberEntry& /*entry*/) override {}
  std::string text;
};

}  // namespace

std::optional<int> ContainerEdit::open(Reporter& context) {
  if (const std::string problem = output_.setup_problem(); !problem.empty()) {
    context.diagnose(path_, problem);
    return kBadUsage;
  }
  // Locked before it is read, for the whole edit: a second edit is refused.
  if (const std::string problem = output_.lock(); !problem.empty()) {
    context.diagnose(path_, problem);
    return kFailed;
  }
  if (!force_) {
    FirstError first;
    const auto counts = check_container(path_.c_str(), first, context);
    if (!counts) return kFailed;  // said already
    if (counts->errors != 0) {
      context.diagnose({}, first.text + "; --force edits it anyway");
      return kFailed;
    }
  }
  try {
    container_ = open_container(path_.c_str());
    // What is read is what was locked: else the check before the rename
    // would refuse it at the end, after all the work.
    if (platform::FileIdentity read; container_->file() != nullptr && output_.replaced() &&
                                     platform::identity_of(*container_->file(), read) &&
                                     (read.device != output_.replaced()->device ||
                                      read.inode != output_.replaced()->inode)) {
      context.diagnose(path_, "changed while it was edited; not replaced");
      return kFailed;
    }
    inputs_.keep_from(container_->source(), path_);
    tarvok::ContainerWalker walker(*container_);
    bool last_empty = false;
    std::uint64_t data_end = tarvok::ContainerWalker::kDataAreaStart;
    bool walked = false;
    try {
      std::uint64_t count = 0;
      while (const auto entry = walker.next()) {
        ++count;
        const auto range = walker.range_of(*entry);
        if (!range) break;  // check 51: tarvok ends the container there
        inputs_.keep(tarvok::member_file_name(entry->window), range->offset, range->length);
        last_empty = entry->start == entry->end;
        data_end = tarvok::ContainerWalker::kDataAreaStart + std::uint64_t{entry->end};
      }
      walked = count != 0;
    } catch (const tarvok::FormatError&) {
      // Only with --force: the members before it are kept.
    }
    // Bytes after the last member, which check notes, would be lost: only
    // with --force (16 are allowed after an empty last member, as check
    // allows them).
    const std::uint64_t allowed = last_empty ? 16 : 0;
    if (!force_ && walked && container_->size() > data_end + allowed) {
      std::string message;
      common::append_decimal(message, container_->size() - data_end);
      context.diagnose(path_, message + " bytes after the last member are part of no member and would be lost; --force edits it anyway");
      return kFailed;
    }
  } catch (...) {
    say_unreadable(path_, context);
    return kFailed;
  }
  return std::nullopt;
}

int ContainerEdit::commit(Notes notes, Reporter& context) {
  expect_inputs(inputs_, context);
  if (!directory_holds(inputs_, context)) return kFailed;
  if (const platform::ErrorCode error = output_.open(); error != 0) {
    context.diagnose(path_, platform::error_text(error));
    return kFailed;
  }
  platform::ErrorCode write_error = 0;
  if (!write_container(inputs_, notes.verbose, output_.file(), write_error, context)) {
    if (write_error != 0) context.diagnose(path_, platform::error_text(write_error));
    return kFailed;
  }
  // Closed before the rename: Windows moves nothing over an open file.
  try {
    container_->close();
  } catch (...) {
    say_unreadable(path_, context);
    return kFailed;
  }
  std::string problem;
  if (const platform::ErrorCode error = output_.commit(problem, context); error != 0) {
    return output_.say_failure(error, problem, context);
  }
  return kOk;
}

}  // namespace vok
