#include "utf8.hpp"

namespace tarvok {

namespace {

// The length of the valid character that begins at `bytes[0]`, or 0.
std::size_t character_length(std::span<const std::uint8_t> bytes) noexcept {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range of the byte after the lead; later bytes are always 80..BF.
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
    return 0;  // a continuation byte, C0, C1 or F5..FF
  }
  if (bytes.size() < length) return 0;
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::size_t valid_utf8_prefix(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t valid = 0;
  while (valid < bytes.size()) {
    const std::size_t length = character_length(bytes.subspan(valid));
    if (length == 0) break;
    valid += length;
  }
  return valid;
}

}  // namespace tarvok
