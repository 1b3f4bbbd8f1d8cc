#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace common {

// The length of the longest prefix of `bytes` made of whole, valid UTF-8
// characters (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF; a sequence cut off by the end is invalid). NUL is a character.
std::size_t valid_utf8_prefix(std::span<const std::uint8_t> bytes) noexcept;

// Whether `bytes` are the start of a valid character that was cut off by
// their end: more bytes could still complete it.
bool is_cut_off_character(std::span<const std::uint8_t> bytes) noexcept;

inline bool is_valid_utf8(std::string_view text) noexcept {
  const std::span bytes(
      reinterpret_cast<const std::uint8_t*>(text.data()),  // NOLINT(*-reinterpret-cast)
      text.size());
  return valid_utf8_prefix(bytes) == bytes.size();
}

}  // namespace common
