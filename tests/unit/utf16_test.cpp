/*
 * Converts UTF-16 to UTF-8 and back, and checks the bytes, their validity and the text that
 * returns. A sequence of 16-bit units is expected to survive the round trip even with unpaired
 * surrogates in it, although is_valid_utf8 refuses its encoded form. The last test goes the other
 * way and starts from bytes that are not UTF-8.
 */
#include "utf16.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "utf8.hpp"

namespace {

TEST(Utf16, ConvertsToUtf8) {
  EXPECT_EQ(common::to_utf8(u"A.TXT"), "A.TXT");
  EXPECT_EQ(common::to_utf8(u"\u00e9t\u00e9"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(common::to_utf8(u"\u20ac"), "\xe2\x82\xac");
  EXPECT_EQ(common::to_utf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
  // A NUL is a character and not an end, so both strings are built with an explicit length of 1.
  EXPECT_EQ(common::to_utf8(std::u16string(1, u'\0')), std::string(1, '\0'));
}

TEST(Utf16, ALoneSurrogateIsNotValidUtf8) {
  // An unpaired unit becomes three bytes of its own, so nothing is lost on the way back. Two high
  // surrogates in a row stay two units.
  for (const std::u16string& text :
       {std::u16string{u'a', static_cast<char16_t>(0xD800)},
        std::u16string{static_cast<char16_t>(0xDC00), u'b'},
        std::u16string{static_cast<char16_t>(0xDBFF), static_cast<char16_t>(0xDBFF)}}) {
    const std::string utf8 = common::to_utf8(text);
    EXPECT_FALSE(common::is_valid_utf8(utf8));
    EXPECT_EQ(common::to_utf16(utf8), text);
  }
}

TEST(Utf16, ConvertsAtEveryRangeBoundary) {
  const auto unit = [](unsigned value) { return static_cast<char16_t>(value); };
  struct Case {
    std::u16string text;
    std::string utf8;
    bool valid;
  };
  // A pair adds 10 bits from each half to 0x10000: DBFF DFFF gives 0x10000 + (0x3FF << 10) +
  // 0x3FF, which is U+10FFFF.
  const std::vector<Case> cases = {
      {{unit(0x7F)}, "\x7f", true},
      {{unit(0x80)}, "\xc2\x80", true},
      {{unit(0x7FF)}, "\xdf\xbf", true},
      {{unit(0x800)}, "\xe0\xa0\x80", true},
      {{unit(0xFFFF)}, "\xef\xbf\xbf", true},
      {{unit(0xD800), unit(0xDC00)}, "\xf0\x90\x80\x80", true},  // U+10000
      {{unit(0xDBFF), unit(0xDFFF)}, "\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {{unit(0xD800)}, "\xed\xa0\x80", false},
      {{unit(0xDBFF)}, "\xed\xaf\xbf", false},
      {{unit(0xDC00)}, "\xed\xb0\x80", false},
      {{unit(0xDFFF)}, "\xed\xbf\xbf", false},
      {{u'a', unit(0xDBFF)}, "a\xed\xaf\xbf", false},  // a high surrogate at the end
      {{unit(0xDC00), unit(0xD800)}, "\xed\xb0\x80\xed\xa0\x80", false},  // in the wrong order
  };
  for (const Case& c : cases) {
    const std::string utf8 = common::to_utf8(c.text);
    EXPECT_EQ(utf8, c.utf8) << testing::PrintToString(c.utf8);
    EXPECT_EQ(common::is_valid_utf8(utf8), c.valid) << testing::PrintToString(c.utf8);
    EXPECT_EQ(common::to_utf16(utf8), c.text) << testing::PrintToString(c.utf8);
  }
}

TEST(Utf16, RoundTripsAnyUtf16) {
  // The fixed seed lets a failing round be repeated.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> unit(0, 0xFFFF);
  // Reaches from just below D800 to just above DFFF, so that pairs, lone halves and wrong orders
  // come up often. Over the full range only one unit in 32 is a surrogate.
  std::uniform_int_distribution<int> near_surrogates(0xD7F0, 0xE010);
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    // Lengths run from 0 to 16, so the empty string is covered too.
    for (int i = round % 17; i > 0; --i) {
      text.push_back(static_cast<char16_t>(i % 2 == 0 ? unit(random) : near_surrogates(random)));
    }
    EXPECT_EQ(common::to_utf16(common::to_utf8(text)), text);
  }
}

TEST(Utf16, TakesStrayBytesAsReplacementCharacters) {
  // The literal is split because a hex escape takes in all hex digits that follow, and the b would
  // become part of it.
  EXPECT_EQ(common::to_utf16("a\xff"
                             "b\xc3"),
            (std::u16string{u'a', u'\uFFFD', u'b', u'\uFFFD'}));
}

}  // namespace
