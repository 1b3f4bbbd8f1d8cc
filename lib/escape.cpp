#include "escape.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "escaped_ranges.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void append_hex_byte(std::string& out, std::uint8_t byte) {
  out.push_back(kHex.at(byte >> 4U));
  out.push_back(kHex.at(byte & 0x0FU));
}

// Whether a valid code point is one that shows as something it is not, or
// as nothing: a format character, a separator, private use, unassigned.
bool is_escaped_code_point(std::uint32_t code_point) {
  const auto* const after = std::ranges::upper_bound(kEscapedRanges, code_point, {}, &CodePointRange::first);
  return after != kEscapedRanges.begin() && code_point <= std::prev(after)->last;
}

// The length of the printable character at the start of `bytes`, or 0: a
// valid UTF-8 character that is not a control character (C0, DEL or C1)
// nor one of kEscapedRanges.
std::size_t printable_length(std::span<const std::uint8_t> bytes) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length = 2;
  if (lead >= 0xE0) length = lead >= 0xF0 ? 4 : 3;
  if (bytes.size() < length || common::valid_utf8_prefix(bytes.first(length)) != length) return 0;
  if (lead == 0xC2 && bytes[1] < 0xA0) return 0;  // U+0080..U+009F
  constexpr std::array<std::uint8_t, 5> kLeadBits = {0, 0, 0x1F, 0x0F, 0x07};
  std::uint32_t code_point = lead & kLeadBits.at(length);
  for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6U) | (bytes[i] & 0x3FU);
  return is_escaped_code_point(code_point) ? 0 : length;
}

}  // namespace

void append_escaped(std::string& out, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t length = printable_length(bytes);
    if (length == 0) {
      out += "\\x";
      append_hex_byte(out, bytes[0]);
      bytes = bytes.subspan(1);
      continue;
    }
    if (bytes[0] == '\\') out.push_back('\\');
    out.append(reinterpret_cast<const char*>(bytes.data()), length);  // NOLINT(*-reinterpret-cast)
    bytes = bytes.subspan(length);
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, bytes_of(text));
  return out;
}

void append_json_string(std::string& out, std::span<const std::uint8_t> bytes) {
  if (common::valid_utf8_prefix(bytes) != bytes.size()) {
    out += "null";
    return;
  }
  out.push_back('"');
  for (const std::uint8_t byte : bytes) {
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (byte < 0x20) {
      out += "\\u00";
      append_hex_byte(out, byte);
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  out.push_back('"');
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) append_hex_byte(out, byte);
}

}  // namespace vok
