// tarvok end to end, in what only Windows has: device names, reparse points,
// and arguments that arrive as UTF-16.

#include "tarvok_fixture.hpp"
#include "utf16.hpp"

namespace tarvok_e2e {
namespace {

TEST_F(Tarvok, RefusesNamesThatWindowsMapsToDevices) {
  const Bytes two = pattern(32, 1);
  for (const std::string name : {"NUL", "nul", "CON", "con.txt", "PRN", "AUX.TXT", "COM1",
                                 "com9.log", "LPT1", "Lpt5.x.y", "NUL .TXT"}) {
    expect_extraction(pack({{name, two}, {"AFTER", two}}), name_line(name) + refused(name), {},
                      name);
  }
  for (const std::string name : {"COM0", "CONX", "NULL", "LPT10", "xNUL", "COM"}) {
    expect_extraction(pack({{name, two}}), name_line(name), {{name, two}}, name);
  }
}

TEST_F(Tarvok, NeverWritesIntoADirectoryOrALinkedFile) {
  const Bytes two = pattern(32, 2);
  testing_support::write_file(dir / "c.tvk", pack({{"T", two}, {"AFTER", two}}));
  fs::create_directory(dir / "T");
  RunResult result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("T") + refused("T"));
  EXPECT_TRUE(fs::is_directory(dir / "T"));
  fs::remove(dir / "T");

  std::error_code linked;
  testing_support::write_file(dir / "other", bytes_of("precious"));
  fs::create_hard_link(dir / "other", dir / "T", linked);
  if (linked) GTEST_SKIP() << "no hard links here: " << linked.message();
  result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("T") + refused("T"));
  EXPECT_EQ(testing_support::read_file(dir / "other"), bytes_of("precious"));
  EXPECT_FALSE(fs::exists(dir / "AFTER"));
}

TEST_F(Tarvok, NeverWritesThroughASymbolicLink) {
  const Bytes two = pattern(32, 4);
  testing_support::write_file(dir / "target", bytes_of("precious"));
  std::error_code made;
  fs::create_symlink(dir / "target", dir / "T", made);
  std::error_code ignored;
  if (made || !fs::is_symlink(fs::symlink_status(dir / "T", ignored))) {
    // Wine reports success but makes no link.
    GTEST_SKIP() << "symbolic links are not created here ("
                 << (made ? made.message() : "the link does not appear") << ")";
  }
  testing_support::write_file(dir / "c.tvk", pack({{"T", two}, {"AFTER", two}}));
  const RunResult result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("T") + refused("T"));
  EXPECT_EQ(testing_support::read_file(dir / "target"), bytes_of("precious"));
  EXPECT_FALSE(fs::exists(dir / "AFTER"));
}

TEST_F(Tarvok, AnArgumentWithALoneSurrogateIsNotUtf8) {
  const std::string lone = common::to_utf8(std::u16string{static_cast<char16_t>(0xD800), u'x'});
  const RunResult result = run({lone});
  EXPECT_EQ(result.out, catch_line("4invalid UTF-8 sequence"));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Tarvok, OpensAContainerWithANonAsciiName) {
  const Bytes two = pattern(32, 3);
  testing_support::write_file(dir / "\xc3\xa9t\xc3\xa9.tvk", pack({{"A", two}}));
  const RunResult result = run({"\xc3\xa9t\xc3\xa9.tvk"});
  EXPECT_EQ(result.out, name_line("A"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), two);
}

}  // namespace
}  // namespace tarvok_e2e
