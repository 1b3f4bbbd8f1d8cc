#include "container_walker.hpp"

#include <algorithm>

#include "byte_order.hpp"
#include "format_error.hpp"

namespace tarvok {

namespace {

constexpr std::size_t kSlotSize = 16;
constexpr std::size_t kNameOffset = 4;

// An offset field counts 16-byte paragraphs; the byte offset keeps 32 bits,
// so the field's top four bits are lost.
std::uint32_t byte_offset(std::span<const std::uint8_t> container, std::size_t field) {
  return static_cast<std::uint32_t>(common::read_u32_be(container, field) << 4U);
}

}  // namespace

ContainerWalker::ContainerWalker(std::span<const std::uint8_t> container) : container_(container) {
  if (container_.empty()) throw FormatError(33);
}

std::optional<MemberEntry> ContainerWalker::next() {
  if (ended_) return std::nullopt;
  const std::size_t size = container_.size();
  const std::size_t slot = kSlotSize * slot_;
  const std::size_t name = slot + kNameOffset;
  if (name >= size) throw FormatError(39);
  if (slot_ == 0) start_ = byte_offset(container_, 0);
  if (container_[name] == 0) {
    ended_ = true;
    return std::nullopt;
  }
  const std::size_t closing_field = slot + kSlotSize;
  if (closing_field + 4 > size) throw FormatError(44);

  MemberEntry entry;
  std::ranges::copy(container_.subspan(name, entry.window.size()), entry.window.begin());
  entry.start = start_;
  entry.end = byte_offset(container_, closing_field);
  start_ = entry.end;
  ++slot_;
  return entry;
}

std::span<const std::uint8_t> ContainerWalker::member_bytes(const MemberEntry& entry) const {
  // 64-bit sums: 512 + an offset near 2^32 must not wrap.
  const std::uint64_t size = container_.size();
  const std::uint64_t first = std::uint64_t{kDataAreaStart} + entry.start;
  const std::uint64_t last = std::uint64_t{kDataAreaStart} + entry.end;
  if (first >= size || entry.start > entry.end || last > size) throw FormatError(51);
  return container_.subspan(static_cast<std::size_t>(first), entry.end - entry.start);
}

}  // namespace tarvok
