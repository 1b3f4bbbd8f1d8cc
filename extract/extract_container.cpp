#include "extract_container.hpp"

#include <array>
#include <string_view>

#include "container_file.hpp"
#include "copy_ahead.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "member_name.hpp"
#include "member_writer.hpp"
#include "utf8.hpp"

namespace tarvok {

namespace {

constexpr std::string_view kNamePrefix = "name : ";

// Prints the member's line. An invalid window is printed up to its first
// invalid sequence, without a line break, and raises Utf8Error.
void print_name_line(const NameWindow& window, common::Output& out) {
  const std::size_t valid = common::valid_utf8_prefix(window);
  std::array<std::uint8_t, kNamePrefix.size() + NameWindow{}.size() + 1> line{};
  auto* cursor = std::ranges::copy(kNamePrefix, line.begin()).out;
  cursor = std::ranges::copy(std::span(window).first(valid), cursor).out;
  if (valid == window.size()) *cursor++ = '\n';
  out.write(std::span(line.begin(), cursor));
  if (valid != window.size()) throw Utf8Error();
}

void extract_member(ContainerFile& container, ContainerWalker& walker,
                    const MemberEntry& entry, common::Output& out) {
  print_name_line(entry.window, out);
  (void)write_member_file(container, walker, entry, out);
}

// Members copied ahead by other threads, told of in their order: each
// member's line goes out once every earlier member is written, and a
// failure ends the container where one thread would have ended it.
class MembersAhead final : public common::CopyReceiver {
 public:
  MembersAhead(ContainerFile& container, ContainerWalker& walker, common::Output& out)
      : container_(container), walker_(walker), out_(out), ahead_(*this) {}

  // Hands the member to the copying threads where they can write it as one
  // thread would: a valid window and range, an acceptable name that no
  // member in flight has. False where it is for the walking thread, in its
  // turn, once every earlier member is over.
  bool hand_out(const MemberEntry& entry) {
    const std::optional<MemberRange> range = walker_.range_of(entry);
    if (!range || !ahead_.goes_ahead(range->length)) return false;
    if (common::valid_utf8_prefix(entry.window) != entry.window.size()) return false;
    const std::string_view name = member_file_name(entry.window);
    if (!is_acceptable_name(name) || ahead_.in_flight(name)) return false;
    const std::uint64_t job = ahead_.hand_out(name, container_.source(), range->offset, range->length);
    entries_.at(common::place_of(job)) = {entry, range->length};
    return true;
  }

  // Waits for every member handed out (and raises a failure of one).
  void finish() { ahead_.finish(); }
  template <typename Step>
  auto next(Step&& step) {
    return ahead_.next(step);
  }

  void reached(std::uint64_t job) override {
    const Ahead& member = entries_.at(common::place_of(job));
    print_name_line(member.entry.window, out_);
    if (member.length > common::kFlushBeforeCopiesOver) out_.flush();
  }

  void received(std::uint64_t job, const common::CopyOutcome& outcome) override {
    switch (outcome.status) {
      case common::CopyOutcome::Status::written:
        return;
      case common::CopyOutcome::Status::not_made:
        (void)write_member_file(container_, walker_, entries_.at(common::place_of(job)).entry, out_);
        return;
      case common::CopyOutcome::Status::copy_failed:
        container_.raise(outcome.copy);
      case common::CopyOutcome::Status::close_failed:
        break;
    }
    throw WriteError(outcome.error);
  }

 private:
  struct Ahead {
    MemberEntry entry;
    std::uint64_t length = 0;
  };
  ContainerFile& container_;
  ContainerWalker& walker_;
  common::Output& out_;
  std::array<Ahead, platform::kFilesAhead> entries_{};
  common::CopyAhead ahead_;
};

}  // namespace

void extract_container(const char* path, common::Output& out) {
  if (!common::is_valid_utf8(path)) throw Utf8Error();
  ContainerFile container(path);
  ContainerWalker walker(container);
  MembersAhead ahead(container, walker, out);
  for (;;) {
    const auto entry = ahead.next([&] { return walker.next(); });
    if (!entry) break;
    if (ahead.hand_out(*entry)) continue;
    ahead.finish();
    extract_member(container, walker, *entry, out);
  }
  ahead.finish();
  container.close();
}

}  // namespace tarvok
