#include "container_walker.hpp"

#include <algorithm>

#include "byte_order.hpp"
#include "format_error.hpp"

namespace tarvok {

namespace {

constexpr std::uint64_t kSlotSize = 16;
constexpr std::uint64_t kNameOffset = 4;
constexpr std::size_t kFieldSize = 4;

// An offset field counts 16-byte paragraphs; the byte offset keeps 32 bits,
// so the field's top four bits are lost.
std::uint32_t byte_offset(std::uint32_t field) {
  return static_cast<std::uint32_t>(field << 4U);
}

}  // namespace

ContainerWalker::ContainerWalker(SlotSource& source) : source_(source), size_(source.size()) {
  if (size_ == 0) throw FormatError(33);
}

std::optional<MemberEntry> ContainerWalker::next() {
  if (ended_) return std::nullopt;
  const std::uint64_t slot = kSlotSize * slot_;
  const std::uint64_t name = slot + kNameOffset;
  if (name >= size_) throw FormatError(39);
  if (slot_ == 0) start_field_ = common::read_u32_be(source_.view(0, kFieldSize), 0);
  // The name window and the offset field after it: 16 bytes from the name,
  // or as many of them as the container holds.
  const std::uint64_t closing_field = slot + kSlotSize;
  const auto available =
      static_cast<std::size_t>(std::min<std::uint64_t>(kSlotSize, size_ - name));
  const std::span<const std::uint8_t> bytes = source_.view(name, available);
  if (bytes[0] == 0) {
    ended_ = true;
    return std::nullopt;
  }
  if (closing_field + kFieldSize > size_) throw FormatError(44);
  MemberEntry entry;
  std::ranges::copy(bytes.first(entry.window.size()), entry.window.begin());
  entry.start_field = start_field_;
  entry.end_field = common::read_u32_be(bytes, kSlotSize - kNameOffset);
  entry.start = byte_offset(entry.start_field);
  entry.end = byte_offset(entry.end_field);
  start_field_ = entry.end_field;
  ++slot_;
  return entry;
}

MemberRange ContainerWalker::member_range(const MemberEntry& entry) const {
  const std::optional<MemberRange> range = range_of(entry);
  if (!range) throw FormatError(51);
  return *range;
}

std::optional<MemberRange> ContainerWalker::range_of(const MemberEntry& entry) const noexcept {
  // 64-bit sums: 512 + an offset near 2^32 must not wrap.
  const std::uint64_t first = std::uint64_t{kDataAreaStart} + entry.start;
  const std::uint64_t last = std::uint64_t{kDataAreaStart} + entry.end;
  if (first >= size_ || entry.start > entry.end || last > size_) return std::nullopt;
  return MemberRange{first, std::uint64_t{entry.end} - entry.start};
}

}  // namespace tarvok

namespace tarvok {

MemberRange ContainerWalker::unread_directory() {
  const std::uint64_t first = kSlotSize * slot_;
  std::uint64_t slot = slot_;
  for (;; ++slot) {
    const std::uint64_t name = kSlotSize * slot + kNameOffset;
    if (name >= size_) return {first, size_ - std::min(first, size_)};
    // The terminating slot is looked at as next() looks at every slot: its
    // window and the field after it, as far as the container holds them.
    if (source_.view(name, 1)[0] == 0) return {first, std::min(name + kSlotSize, size_) - first};
  }
}

}  // namespace tarvok
