/*
 * Checks the name made for a temporary file, which keeps the directory and wraps the final name in
 * a dot, eight random characters and .tmp, or drops the final name when the result would pass 255
 * bytes. It also checks how random bytes become characters fit for such a name.
 */
#include "temporary_name.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(TemporaryName, StandsBesideItsNameOrFallsBackToAShortOne) {
  const std::array<char, 8> random{'a', 'B', '3', 'd', 'E', 'f', 'G', '9'};
  struct Case {
    std::string path;
    std::string base;
    std::string expected;
  };
  const std::string longest_kept(241, 'n');  // 1 + 241 + 1 + 8 + 4 = 255
  // One byte more would make 256, so only the random part is left to tell such names apart.
  const std::string too_long(242, 'n');
  const Case cases[] = {
      {"A.TXT", "A.TXT", ".A.TXT.aB3dEfG9.tmp"},
      {"dir/sub/B.000", "B.000", "dir/sub/.B.000.aB3dEfG9.tmp"},
      {"x/" + longest_kept, longest_kept, "x/." + longest_kept + ".aB3dEfG9.tmp"},
      {"x/" + too_long, too_long, "x/.tvk-aB3dEfG9.tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::temporary_name(c.path, c.base, random), c.expected) << c.path;
  }
}

TEST(TemporaryName, RandomBytesBecomeLettersAndDigits) {
  // There are 62 letters and digits, so 0x3d (61) gives the last one, '9', and 0x3e (62) wraps
  // round to 'A'. Bytes from 0x80 up are negative where char is signed and must still land in
  // range.
  std::array<char, 8> bytes{'\0', '\x3d', '\x3e', '\xff', '\x80', '/', '.', ' '};
  common::to_name_characters(bytes);
  for (const char c : bytes) {
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
  }
  EXPECT_EQ(bytes[0], 'A');
  EXPECT_EQ(bytes[1], '9');
  EXPECT_EQ(bytes[2], 'A');
}

}  // namespace
