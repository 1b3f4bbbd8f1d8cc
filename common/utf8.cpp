#include "utf8.hpp"

namespace common {

namespace {

struct Lead {
  std::size_t length = 0;  // 0: no character begins with this byte
  // The range of the byte after the lead; later bytes are always 80..BF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

Lead lead_of(std::uint8_t lead) noexcept {
  if (lead < 0x80) return {1};
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {};  // a continuation byte, C0, C1 or F5..FF
  }
  return {length, low, high};
}

// Whether the bytes after the lead that `bytes` holds (up to its length)
// are the ones its character needs.
bool continues(const Lead& lead, std::span<const std::uint8_t> bytes) noexcept {
  for (std::size_t i = 1; i < bytes.size() && i < lead.length; ++i) {
    const std::uint8_t low = i == 1 ? lead.low : std::uint8_t{0x80};
    const std::uint8_t high = i == 1 ? lead.high : std::uint8_t{0xBF};
    if (bytes[i] < low || bytes[i] > high) return false;
  }
  return true;
}

// The length of the valid character that begins at `bytes[0]`, or 0.
std::size_t character_length(std::span<const std::uint8_t> bytes) noexcept {
  const Lead lead = lead_of(bytes[0]);
  if (lead.length == 0 || bytes.size() < lead.length || !continues(lead, bytes)) return 0;
  return lead.length;
}

}  // namespace

std::size_t valid_utf8_prefix(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t valid = 0;
  // Most names are ASCII: those bytes need no decoding.
  while (valid < bytes.size() && bytes[valid] < 0x80) ++valid;
  while (valid < bytes.size()) {
    const std::size_t length = character_length(bytes.subspan(valid));
    if (length == 0) break;
    valid += length;
  }
  return valid;
}

bool is_cut_off_character(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return false;
  const Lead lead = lead_of(bytes[0]);
  return lead.length > bytes.size() && continues(lead, bytes);
}

}  // namespace common
