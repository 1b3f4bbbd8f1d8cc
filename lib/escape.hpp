#pragma once

// Names as text that scripts can take: escaped so that a listing line stays
// one line (text), or as JSON.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vok {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()),  // NOLINT(*-reinterpret-cast)
          text.size()};
}

// Appends `bytes` to `out` with every byte that is not part of a printable
// UTF-8 character as \xNN (control characters too) and a backslash as \\.
void append_escaped(std::string& out, std::span<const std::uint8_t> bytes);

// `text` escaped as append_escaped does it, for messages.
std::string escaped(std::string_view text);

// Appends `bytes` as a JSON string when they are valid UTF-8, else null.
void append_json_string(std::string& out, std::span<const std::uint8_t> bytes);

// Appends `bytes` as lower-case hex digits, two per byte.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace vok
