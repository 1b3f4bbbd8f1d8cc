#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace common {

// How many random characters a temporary name carries, and the longest last
// component that file systems take (in bytes; UTF-16 units on Windows, of
// which a name has at most as many as bytes).
inline constexpr std::size_t kTemporaryRandomLength = 8;
inline constexpr std::size_t kMaxComponent = 255;

// The name of a temporary file beside `path`: ".NAME.XXXXXXXX.tmp" in the
// same directory, or ".tvk-XXXXXXXX.tmp" where NAME is too long for that,
// with XXXXXXXX the characters given. `base` is the part of `path` after its
// last directory separator.
std::string temporary_name(std::string_view path, std::string_view base,
                           std::span<const char, kTemporaryRandomLength> random);

// Turns arbitrary bytes into characters of [A-Za-z0-9], in place.
void to_name_characters(std::span<char, kTemporaryRandomLength> bytes) noexcept;

}  // namespace common
