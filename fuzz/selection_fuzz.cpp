// vok's shell patterns and member selection over arbitrary patterns and
// names: no crash, and the rules that users rely on hold. The input: a
// flag byte, then NUL-separated words; the first half are patterns or
// names to select, the rest member names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern.hpp"
#include "require.hpp"

namespace {

// `text` as a pattern that matches only itself.
std::string quoted(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern;
}

bool has_pattern_bytes(std::string_view text) {
  return text.find_first_of("*?[\\") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size && words.size() < 32; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  const std::size_t half = words.size() / 2;
  for (std::size_t p = 0; p < half; ++p) {
    const std::string& pattern = words[p];
    for (std::size_t n = half; n < words.size(); ++n) {
      const std::string& name = words[n];
      const bool matched = vok::matches(pattern, name);
      // A pattern without special bytes is the name itself.
      if (!has_pattern_bytes(pattern)) FUZZ_REQUIRE(matched == (pattern == name));
      // "*" before widens, never narrows; after too, where it cannot end
      // an escape or a set.
      if (matched) {
        FUZZ_REQUIRE(vok::matches("*" + pattern, name));
        if (pattern.find_first_of("\\[") == std::string::npos) FUZZ_REQUIRE(vok::matches(pattern + "*", name));
      }
    }
  }
  for (const std::string& name : words) {
    FUZZ_REQUIRE(vok::matches(quoted(name), name));
    FUZZ_REQUIRE(vok::matches("*", name));
    FUZZ_REQUIRE(vok::matches(std::string(name.size(), '?'), name));
    FUZZ_REQUIRE(!vok::matches(std::string(name.size() + 1, '?'), name));
    FUZZ_REQUIRE(!vok::matches(quoted(name + "x"), name));
  }
  return 0;
}
