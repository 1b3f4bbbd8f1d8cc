/*
 * Converts a stream chunk by chunk, alternating valid runs with one-byte replacements; the
 * unfinished tail stays in the object, so chunks must come in order.
 */
#include "console_text.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "utf16.hpp"
#include "utf8.hpp"

namespace common {

std::u16string ConsoleText::convert(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> text(carried_.begin(),
                                 carried_.begin() + static_cast<std::ptrdiff_t>(carried_size_));
  text.insert(text.end(), bytes.begin(), bytes.end());
  carried_size_ = 0;
  std::u16string out;
  std::span<const std::uint8_t> rest(text);
  while (!rest.empty()) {
    const std::size_t valid = valid_utf8_prefix(rest);
    out += to_utf16(std::string_view(reinterpret_cast<const char*>(rest.data()),  // NOLINT
                                     valid));
    rest = rest.subspan(valid);
    if (rest.empty()) break;
    if (is_cut_off_character(rest)) {
      carried_size_ = rest.size();  // at most 3 bytes: the longest character is 4
      std::ranges::copy(rest, carried_.begin());
      break;
    }
    out.push_back(u'\uFFFD');
    // Only one byte is dropped, so the next may still begin a character: FF 41 gives U+FFFD, then
    // "A".
    rest = rest.subspan(1);
  }
  // NUL is valid UTF-8, so the loop lets it through.
  std::ranges::replace(out, u'\0', u' ');
  return out;
}

}  // namespace common
