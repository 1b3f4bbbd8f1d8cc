// Report bytes as a Windows console shows them.

#include "console_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_builder.hpp"

namespace {

// One converter takes all the writes in turn, so an unfinished character carries over from one to
// the next. Nothing is flushed at the end.
std::u16string shown(const std::vector<std::string>& writes) {
  common::ConsoleText text;
  std::u16string out;
  for (const std::string& write : writes) out += text.convert(testing_support::bytes_of(write));
  return out;
}

TEST(ConsoleText, ShowsUtf8AsText) {
  EXPECT_EQ(shown({"name : \xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80.x\n"}),
            u"name : \u00e9\u65e5\U0001F600.x\n");
  // The explicit length of 8 (five characters, two NULs, a newline) keeps the NULs, where a plain
  // literal would stop at the first.
  EXPECT_EQ(shown({std::string("A.TXT\0\0\n", 8)}), u"A.TXT  \n");  // NUL as a space
  EXPECT_EQ(shown({""}), u"");
}

TEST(ConsoleText, CarriesACharacterSplitAcrossWrites) {
  const std::string emoji = "\xf0\x9f\x98\x80";
  // Cuts of 1, 2 and 3 try every inner boundary of the four bytes.
  for (std::size_t cut = 1; cut < emoji.size(); ++cut) {
    std::string first = "a";
    first.append(emoji, 0, cut);
    std::string second = emoji.substr(cut);
    second.push_back('b');
    EXPECT_EQ(shown({first, second}), u"a\U0001F600b") << cut;
  }
  EXPECT_EQ(shown({"\xe6", "\x97", "\xa5"}), u"\u65e5");
  EXPECT_EQ(shown({"\xc3", "\xa9"}), u"\u00e9");
}

TEST(ConsoleText, ShowsWhatIsNoCharacterAsReplacement) {
  // The literal is split because the escape would otherwise take in the b as a hex digit.
  EXPECT_EQ(shown({"a\xff" "b"}), u"a\uFFFDb");
  EXPECT_EQ(shown({"a\xc3(b"}), u"a\uFFFD(b");            // a lead without its continuation
  EXPECT_EQ(shown({"\xed\xa0\x80"}), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
  // Two bytes were carried, and each gives its own replacement once the bracket shows that they
  // lead nowhere.
  EXPECT_EQ(shown({"\xf0\x9f", "("}), u"\uFFFD\uFFFD(");      // a carried start that fails
}

}  // namespace
