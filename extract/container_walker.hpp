#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "member_entry.hpp"
#include "slot_source.hpp"

namespace tarvok {

// Where a member's bytes lie in the container.
struct MemberRange {
  std::uint64_t offset = 0;  // from the start of the container
  std::uint64_t length = 0;
};

// The bytes of `range` inside a container held in memory.
inline std::span<const std::uint8_t> bytes_in(std::span<const std::uint8_t> container,
                                              const MemberRange& range) noexcept {
  return container.subspan(static_cast<std::size_t>(range.offset),
                           static_cast<std::size_t>(range.length));
}

// Walks the directory of a container and yields its members. Raises
// FormatError for checks 33, 39, 44 and 51. It reads only the directory's
// slots, through its source, which must outlive it, and allocates nothing.
class ContainerWalker {
 public:
  static constexpr std::size_t kDataAreaStart = 512;

  // Check 33: the container is not empty.
  explicit ContainerWalker(SlotSource& source);

  // The next member, or nothing at the end of the directory (checks 39, 44).
  std::optional<MemberEntry> next();

  // Where the member's bytes lie in the container (check 51).
  [[nodiscard]] MemberRange member_range(const MemberEntry& entry) const;
  // The same, or nothing where check 51 fails.
  [[nodiscard]] std::optional<MemberRange> range_of(const MemberEntry& entry) const noexcept;

  // The bytes that later calls of `next` will read: from the next slot to
  // the terminator's name byte, or to the end of the container.
  [[nodiscard]] MemberRange unread_directory();

 private:
  SlotSource& source_;
  std::uint64_t size_;
  std::uint64_t slot_ = 0;
  std::uint32_t start_field_ = 0;  // the offset field that opens the next member
  bool ended_ = false;
};

}  // namespace tarvok
