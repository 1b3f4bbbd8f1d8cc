#pragma once

// For each slot of a directory, the last earlier slot whose member has the
// same name, and the last earlier one whose name is the same ignoring ASCII
// case: found by sorting fixed-size keys, not by a string per name, so that
// a directory of a million members costs tens of megabytes.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "member_entry.hpp"

namespace vok {

class NameKeys {
 public:
  // Adds the member at the next slot (0, 1, 2, ... in turn).
  void add(std::string_view name);
  // Works out the earlier slots; add nothing after this.
  void settle();

  // The last slot before `slot` with the same name, or ignoring case.
  [[nodiscard]] std::optional<std::uint64_t> same_name(std::uint64_t slot) const noexcept;
  [[nodiscard]] std::optional<std::uint64_t> same_folded(std::uint64_t slot) const noexcept;

 private:
  // The name's 13 bytes, NUL-padded (names hold no NUL), as two numbers
  // that compare as the bytes do.
  struct Key {
    std::uint64_t high = 0;  // bytes 0 to 7
    std::uint64_t low = 0;   // bytes 8 to 12
    std::uint32_t slot = 0;
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFU;

  std::vector<Key> keys_;
  std::vector<std::uint32_t> same_name_;    // by slot: kNone or the earlier slot
  std::vector<std::uint32_t> same_folded_;
};

}  // namespace vok
