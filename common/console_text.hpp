#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace common {

// Report bytes, UTF-8, as the UTF-16 text a Windows console shows: NUL bytes
// become spaces (a console shows no NUL), a byte that begins no valid
// character becomes U+FFFD, and a character cut off by the end of one write
// is carried over to the next, never replaced.
class ConsoleText {
 public:
  std::u16string convert(std::span<const std::uint8_t> bytes);

 private:
  std::array<std::uint8_t, 3> carried_{};
  std::size_t carried_size_ = 0;
};

}  // namespace common
