#include "pattern.hpp"

#include <cstddef>

namespace vok {

namespace {

using Byte = unsigned char;

// Matches the set that begins at `pattern[at]` (just after '[') against
// `byte`; moves `at` past the closing ']'. False, `at` unchanged, when the
// set has no closing ']' (the '[' is then an ordinary byte).
bool set_matches(std::string_view pattern, std::size_t& at, Byte byte, bool& closed) noexcept {
  std::size_t i = at;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    Byte low = static_cast<Byte>(pattern[i]);
    if (low == '\\' && i + 1 < pattern.size()) low = static_cast<Byte>(pattern[++i]);
    ++i;
    Byte high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = static_cast<Byte>(pattern[i + 1]);
      if (high == '\\' && i + 2 < pattern.size()) {
        high = static_cast<Byte>(pattern[i + 2]);
        ++i;
      }
      i += 2;
    }
    if (byte >= low && byte <= high) found = true;
  }
  closed = i < pattern.size();
  if (!closed) return false;
  at = i + 1;
  return found != negate;
}

}  // namespace

bool matches(std::string_view pattern, std::string_view name) noexcept {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where to go back to after the last '*': its place in the pattern, and
  // how much of the name it has taken.
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = ++p;
        star_name = n;
        continue;
      }
      if (c == '?') {
        ++p;
        ++n;
        continue;
      }
      if (c == '[') {
        std::size_t at = p + 1;
        bool closed = false;
        if (set_matches(pattern, at, static_cast<Byte>(name[n]), closed)) {
          p = at;
          ++n;
          continue;
        }
        if (!closed && name[n] == '[') {  // a '[' that opens no set
          ++p;
          ++n;
          continue;
        }
      } else {
        std::size_t literal = p;
        if (c == '\\' && p + 1 < pattern.size()) literal = p + 1;
        if (pattern[literal] == name[n]) {
          p = literal + 1;
          ++n;
          continue;
        }
      }
    }
    if (star == std::string_view::npos) return false;
    p = star;
    n = ++star_name;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vok
