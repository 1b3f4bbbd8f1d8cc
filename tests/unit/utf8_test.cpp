#include "utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_builder.hpp"
#include "member_name.hpp"

namespace {

struct Utf8Case {
  std::string bytes;
  std::size_t valid_prefix;
};

TEST(Utf8, ValidPrefixFollowsRfc3629) {
  const std::vector<Utf8Case> cases = {
      {"", 0},
      {std::string("A\0B", 3), 3},  // NUL is a character
      {"\x7f", 1},
      {"\xc2\x80", 2},           // U+0080
      {"\xdf\xbf", 2},           // U+07FF
      {"\xe0\xa0\x80", 3},       // U+0800
      {"\xed\x9f\xbf", 3},       // U+D7FF
      {"\xee\x80\x80", 3},       // U+E000
      {"\xef\xbf\xbf", 3},       // U+FFFF
      {"\xf0\x90\x80\x80", 4},   // U+10000
      {"\xf4\x8f\xbf\xbf", 4},   // U+10FFFF
      {"AB\x80", 2},             // lone continuation byte
      {"A\xc0\x80", 1},          // overlong NUL
      {"A\xc1\xbf", 1},          // overlong
      {"A\xe0\x9f\xbf", 1},      // overlong 3-byte
      {"A\xf0\x8f\xbf\xbf", 1},  // overlong 4-byte
      {"A\xed\xa0\x80", 1},      // surrogate U+D800
      {"A\xed\xbf\xbf", 1},      // surrogate U+DFFF
      {"A\xf4\x90\x80\x80", 1},  // U+110000
      {"A\xf5\x80\x80\x80", 1},
      {"A\xff", 1},
      {"A\xc3", 1},  // cut off at the end
      {"A\xe2\x82", 1},
      {"A\xf0\x9f\x98", 1},
      {"A\xc3(", 1},  // bad continuation
      {"\xc3\xa9t\xc3\xa9", 5},
      // Every byte after the lead is checked, not only the second, and the
      // continuation range ends at 80 and BF after each lead length.
      {"A\xe2\x82\x28", 1},
      {"A\xf0\x9f\x98\x28", 1},
      {"A\xf0\x9f\x28\x80", 1},
      {"A\xc2\x7f", 1},
      {"A\xc2\xc0", 1},
      {"A\xe2\x82\x7f", 1},
      {"A\xe2\x82\xc0", 1},
      {"A\xf0\x9f\x98\x7f", 1},
      {"A\xf0\x9f\x98\xc0", 1},
      {"A\xc2\x80", 3},
      {"A\xc2\xbf", 3},
      {"A\xe2\x82\xac", 4},
      {"A\xe2\x82\x80", 4},
      {"A\xe2\x82\xbf", 4},
      {"A\xf0\x9f\x98\x80", 5},
      {"A\xf0\x9f\x98\xbf", 5},
  };
  for (const auto& c : cases) {
    const auto bytes = testing_support::bytes_of(c.bytes);
    EXPECT_EQ(common::valid_utf8_prefix(bytes), c.valid_prefix) << testing::PrintToString(c.bytes);
    EXPECT_EQ(common::is_valid_utf8(c.bytes), c.valid_prefix == c.bytes.size());
  }
}

TEST(MemberName, IsTheWindowUpToItsFirstNul) {
  tarvok::NameWindow window{'A', '.', 'T', 'X', 'T', 0, 'Z', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(tarvok::member_file_name(window), "A.TXT");
  window.fill('x');
  EXPECT_EQ(tarvok::member_file_name(window), std::string(13, 'x'));
}

TEST(MemberName, RefusesNamesThatLeaveTheDirectory) {
  for (const char* name : {"a/b", "/", "..", ".", "a\\b", "C:x", ":", "x/"}) {
    EXPECT_FALSE(tarvok::is_acceptable_name(name)) << name;
  }
  for (const char* name : {"A.TXT", "...", ".hidden", "a..b", "-rf", "*?", "\xc3\xa9"}) {
    EXPECT_TRUE(tarvok::is_acceptable_name(name)) << name;
  }
}

}  // namespace
