// The name window: the file name taken from it, the refusal rules and the
// UTF-8 check. An accepted name never holds "/", "\" or ":", nor is "." or
// ".."; the UTF-8 check agrees with a plain decoder written independently.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "member_name.hpp"
#include "require.hpp"
#include "utf8.hpp"

namespace {

// Decodes one character at `bytes[0]`; 0 when it is not valid UTF-8.
std::size_t decode(std::span<const std::uint8_t> bytes) {
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0U) == 0xC0) {
    length = 2;
    value = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0) {
    length = 3;
    value = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0) {
    length = 4;
    value = lead & 0x07U;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0U) != 0x80) return 0;
    value = (value << 6U) | (bytes[i] & 0x3FU);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length]) return 0;            // overlong
  if (value >= 0xD800 && value <= 0xDFFF) return 0;  // surrogate
  if (value > 0x10FFFF) return 0;
  return length;
}

std::size_t reference_prefix(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = decode(bytes.subspan(at));
    if (length == 0) break;
    at += length;
  }
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  FUZZ_REQUIRE(common::valid_utf8_prefix(input) == reference_prefix(input));

  tarvok::NameWindow window{};
  std::copy_n(input.begin(), std::min(size, window.size()), window.begin());
  FUZZ_REQUIRE(common::valid_utf8_prefix(window) == reference_prefix(window));

  const std::string_view name = tarvok::member_file_name(window);
  FUZZ_REQUIRE(name.size() <= window.size());
  FUZZ_REQUIRE(name.find('\0') == std::string_view::npos);
  FUZZ_REQUIRE(name.size() == window.size() || window[name.size()] == 0);
  if (tarvok::is_acceptable_name(name)) {
    FUZZ_REQUIRE(!name.empty());
    FUZZ_REQUIRE(name.find_first_of("/\\:") == std::string_view::npos);
    FUZZ_REQUIRE(name != "." && name != "..");
  }
  return 0;
}
