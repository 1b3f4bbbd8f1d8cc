/*
 * Rewrites a container in two phases. Opening checks it unless forced, then walks its directory
 * and turns each member into an input that refers to a range of the old file. Callers alter that
 * list, and committing writes it out beside the path and puts the result in the old file's place.
 * The old container has to stay open between the two, because the kept bytes are copied from it
 * only while the new one is written.
 */
#include "container_edit.hpp"

#include "check_container.hpp"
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
    if (container_->file() != nullptr) permissions_ = platform::size_of(*container_->file()).permissions;
    inputs_.keep_from(container_->source(), path_);
    tarvok::ContainerWalker walker(*container_);
    try {
      while (const auto entry = walker.next()) {
        const auto range = walker.range_of(*entry);
        if (!range) break;  // check 51: tarvok ends the container there
        inputs_.keep(tarvok::member_file_name(entry->window), range->offset, range->length);
      }
    } catch (const tarvok::FormatError&) {
      // Only with --force: the members before it are kept.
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
  // Opened only once the directory is known to hold the inputs, so an impossible set is refused
  // before any output exists.
  if (const platform::ErrorCode error = output_.open(); error != 0) {
    context.diagnose(path_, platform::error_text(error));
    return kFailed;
  }
  platform::ErrorCode write_error = 0;
  if (!write_container(inputs_, notes.verbose, output_.file(), write_error, context)) {
    // A failed input has been said by write_container() and leaves write_error at 0; only a failed
    // write is said here.
    if (write_error != 0) context.diagnose(path_, platform::error_text(write_error));
    return kFailed;
  }
  // Set before the rename, so the container does not appear at its path with other bits first.
  if (const platform::ErrorCode error = platform::set_permissions(output_.file(), permissions_); error != 0) {
    context.diagnose(path_, platform::error_text(error));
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
  if (const platform::ErrorCode error = output_.commit(problem); error != 0) {
    // -1 is not a system code: the reason is then in `problem`, and the status is that of bad
    // usage.
    context.diagnose(path_, error == -1 ? problem : platform::error_text(error));
    return error == -1 ? kBadUsage : kFailed;
  }
  return kOk;
}

}  // namespace vok
