#pragma once

#include <string>
#include <string_view>

namespace common {

// UTF-16 text (as Windows passes arguments and names) to UTF-8. A lone
// surrogate, which UTF-8 cannot carry, becomes its own 3-byte form (ED A0..BF
// xx): no valid UTF-8 holds it, so the strict check refuses such text, yet
// to_utf16 gives back exactly the original.
std::string to_utf8(std::u16string_view text);

// UTF-8 text, as made by to_utf8, back to UTF-16. A byte that starts no
// sequence is taken as U+FFFD.
std::u16string to_utf16(std::string_view text);

}  // namespace common
