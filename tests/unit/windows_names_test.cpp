// What Windows does with names, decided without Windows: these run on every
// platform, and the Windows programs refuse what they find.

#include "windows_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace names = common::windows_names;

// A device name counts in any case, with spaces after it and with whatever follows its first dot:
// "NUL .TXT" is a device, while ".NUL" has nothing before its dot.
TEST(WindowsNames, KnowsTheDevices) {
  // The bytes c2 b9, c2 b2 and c2 b3 are the superscripts one, two and three, which Windows takes
  // as port digits.
  for (const std::string name :
       {"CON", "con", "Prn", "AUX", "NUL", "nul.txt", "NUL .TXT", "NUL  ", "COM0", "COM1", "com9.log",
        "LPT0", "Lpt5.x.y", "COM\xc2\xb9", "com\xc2\xb2.txt", "LPT\xc2\xb3", "CONIN$", "conout$",
        "CONIN$.x"}) {
    EXPECT_TRUE(names::is_device_name(name)) << name;
  }
  // c2 b4 is the character right after superscript three, and a lone c2 ends the name inside a
  // character.
  for (const std::string name : {"CONX", "NULL", "COM10", "LPT", "COM", "xNUL", "COM\xc2\xb4",
                                 "COM\xc2", "CON-1", ".NUL", "CONIN", "A"}) {
    EXPECT_FALSE(names::is_device_name(name)) << name;
  }
}

// Win32 drops dots and spaces at the end of a name, so "X." would land on "X". At the front or in
// the middle they stay.
TEST(WindowsNames, KnowsWhatWin32Rewrites) {
  for (const std::string name : {"X.", "KEEP.", "B ", "a. ", "..."}) {
    EXPECT_TRUE(names::is_rewritten_name(name)) << name;
  }
  // The empty name has no last character to look at and must be handled.
  for (const std::string name : {"X", ".X", " B", "a.b", ""}) {
    EXPECT_FALSE(names::is_rewritten_name(name)) << name;
  }
}

TEST(WindowsNames, KnowsTheForbiddenCharacters) {
  for (const std::string name : {"a<b", "a>b", "a:b", "a\"b", "a/b", "a\\b", "a|b", "a?b", "a*b",
                                 "tab\there", "\x1f", "\x01"}) {
    EXPECT_TRUE(names::has_forbidden_character(name)) << name;
  }
  // Bytes from 0x80 up must pass, even where char is signed and they compare below 0x20.
  for (const std::string name : {"plain.txt", "\xc3\xa9t\xc3\xa9", "a b", "a~1", "#[]{}"}) {
    EXPECT_FALSE(names::has_forbidden_character(name)) << name;
  }
}

// Both separators count, and a path that ends in one has an empty last component.
TEST(WindowsNames, TakesTheLastComponent) {
  EXPECT_EQ(names::last_component(std::string_view("a\\b/c.txt")), "c.txt");
  EXPECT_EQ(names::last_component(std::string_view("c.txt")), "c.txt");
  EXPECT_EQ(names::last_component(std::u16string_view(u"\\dir\\LongFileName.txt")),
            u"LongFileName.txt");
  EXPECT_EQ(names::last_component(std::u16string_view(u"dir\\")), u"");
}

}  // namespace
