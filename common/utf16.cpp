/*
 * Converts between UTF-16 and UTF-8 one code point at a time and reports no failure: malformed
 * input still gives output. to_utf8 joins surrogate pairs and hands each code point to
 * append_utf8, which picks the byte count. to_utf16 takes the length and the top bits from the
 * lead byte, gathers the continuation bytes, then splits large code points into pairs again.
 */
#include "utf16.hpp"

#include <cstdint>

namespace common {

namespace {

// Each byte after the first carries six bits: U+20AC takes three bytes, E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0U | (cp >> 6U));
    byte(0x80U | (cp & 0x3FU));
  } else if (cp < 0x10000) {
    byte(0xE0U | (cp >> 12U));
    byte(0x80U | ((cp >> 6U) & 0x3FU));
    byte(0x80U | (cp & 0x3FU));
  } else {
    byte(0xF0U | (cp >> 18U));
    byte(0x80U | ((cp >> 12U) & 0x3FU));
    byte(0x80U | ((cp >> 6U) & 0x3FU));
    byte(0x80U | (cp & 0x3FU));
  }
}

bool is_high(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    if (is_high(unit) && i + 1 < text.size() && is_low(text[i + 1])) {
      // For D83D DE00, 3D shifted by ten bits is F400; with 200 and 10000 added it gives U+1F600.
      append_utf8(out, 0x10000U + ((unit - 0xD800U) << 10U) + (text[i + 1] - 0xDC00U));
      ++i;
    } else {
      append_utf8(out, unit);  // a lone surrogate keeps its value
    }
  }
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // The bounds test comes first, so a sequence cut off by the end counts as broken.
  auto continuation = [&text](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U;
  };
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0U) == 0xC0U) {
      length = 2;
      cp = lead & 0x1FU;
    } else if ((lead & 0xF0U) == 0xE0U) {
      length = 3;
      cp = lead & 0x0FU;
    } else if ((lead & 0xF8U) == 0xF0U) {
      length = 4;
      cp = lead & 0x07U;
    }
    bool whole = length != 0;
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = continuation(i + k);
      if (whole) cp = (cp << 6U) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
    }
    if (!whole || cp > 0x10FFFF) {
      out.push_back(u'\uFFFD');
      // Skips one byte only, so the bytes after it are looked at afresh: E2 41 gives U+FFFD, then
      // "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800U + ((cp - 0x10000U) >> 10U)));
      out.push_back(static_cast<char16_t>(0xDC00U + ((cp - 0x10000U) & 0x3FFU)));
    } else {
      // Surrogate values pass unchanged: ED A0 80 comes back as the lone unit D800.
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

}  // namespace common
