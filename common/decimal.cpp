/*
 * Appends unsigned integers to a string as decimal text, plain or comma-grouped.
 */
#include "decimal.hpp"

#include <array>

namespace common {

void append_decimal(std::string& out, std::uint64_t value, std::size_t width, char pad) {
  std::array<char, 20> digits{};  // 2^64 - 1 has 20 digits
  std::size_t count = 0;
  // Digits come out lowest first; testing afterwards gives zero its one digit.
  do {
    digits.at(count++) = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (width > count) out.append(width - count, pad);
  while (count > 0) out.push_back(digits.at(--count));
}

void append_grouped_decimal(std::string& out, std::uint64_t value) {
  std::string digits;
  append_decimal(digits, value);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 5214, i = 1 leaves three digits, so "5," precedes "214".
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
}

}  // namespace common
