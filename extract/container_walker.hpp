#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "member_entry.hpp"

namespace tarvok {

// Walks the directory of a container held in memory and yields its members.
// Raises FormatError for checks 33, 39, 44 and 51. It only looks into the
// bytes it is given, which must outlive it, and allocates nothing.
class ContainerWalker {
 public:
  static constexpr std::size_t kDataAreaStart = 512;

  // Check 33: the container is not empty.
  explicit ContainerWalker(std::span<const std::uint8_t> container);

  // The next member, or nothing at the end of the directory (checks 39, 44).
  std::optional<MemberEntry> next();

  // The member's bytes inside the container, not copied (check 51).
  [[nodiscard]] std::span<const std::uint8_t> member_bytes(const MemberEntry& entry) const;

 private:
  std::span<const std::uint8_t> container_;
  std::size_t slot_ = 0;
  std::uint32_t start_ = 0;
  bool ended_ = false;
};

}  // namespace tarvok
