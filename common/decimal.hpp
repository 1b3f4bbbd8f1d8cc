#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

// Appends `value` in decimal to `out`, padded on the left with `pad` to at
// least `width` characters (printf's "%4d" is width 4 with ' ', "%03d" is
// width 3 with '0').
void append_decimal(std::string& out, std::uint64_t value, std::size_t width = 0, char pad = ' ');

// Appends `value` in decimal with a comma between groups of three digits
// (5,214).
void append_grouped_decimal(std::string& out, std::uint64_t value);

}  // namespace common
