#include "extract_container.hpp"

#include <array>
#include <string_view>

#include "container_file.hpp"
#include "copy_ahead.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "member_name.hpp"
#include "members_in_flight.hpp"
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

void extract_member(ContainerFile& container, ContainerWalker& walker, const MemberEntry& entry,
                    const platform::OutputDirectory& here, common::Output& out) {
  print_name_line(entry.window, out);
  (void)write_member_file(container, walker, entry, &out, platform::Existing::replace, here);
}

// Members copied ahead by other threads, told of in their order: each
// member's line goes out in its turn, and a failure ends the container
// where one thread would have ended it.
struct Ahead {
  MemberEntry entry;
  std::uint64_t length = 0;
};

class MembersAhead final : public MembersInFlight<Ahead> {
 public:
  MembersAhead(ContainerFile& container, ContainerWalker& walker, const platform::OutputDirectory& here,
              common::Output& out)
      : MembersInFlight(container, walker, here), here_(here), out_(out) {
    expect(container.source().size());
  }

  bool hand_out(const MemberEntry& entry) {
    const std::optional<MemberRange> range = walker_.range_of(entry);
    return MembersInFlight::hand_out(entry, {entry, range ? range->length : 0});
  }

  void reached(std::uint64_t job) override {
    const Ahead& member = entry(job);
    print_name_line(member.entry.window, out_);
    if (member.length > common::kFlushBeforeCopiesOver) out_.flush();
  }
  void written(std::uint64_t /*job*/) override {}
  void read_failed(std::uint64_t /*job*/, const platform::CopyResult& failed) override {
    container_.raise(failed);
  }
  void redo(std::uint64_t job) override {
    (void)write_member_file(container_, walker_, entry(job).entry, &out_, platform::Existing::replace, here_);
  }

 private:
  const platform::OutputDirectory& here_;
  common::Output& out_;
};

}  // namespace

void extract_container(const char* path, common::Output& out) {
  if (!common::is_valid_utf8(path)) throw Utf8Error();
  ContainerFile container(path);
  ContainerWalker walker(container);
  // The current directory, opened once for the container's members.
  const platform::OutputDirectory here("");
  MembersAhead ahead(container, walker, here, out);
  for (;;) {
    const auto entry = ahead.next([&] { return walker.next(); });
    if (!entry) break;
    if (ahead.hand_out(*entry)) continue;
    ahead.finish();
    extract_member(container, walker, *entry, here, out);
  }
  ahead.finish();
  container.close();
}

}  // namespace tarvok
