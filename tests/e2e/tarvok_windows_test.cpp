// tarvok end to end, in what only Windows has: device names, names Win32
// rewrites or aliases, long paths, reparse points, and arguments that arrive
// as UTF-16.

#include <windows.h>

#include "tarvok_fixture.hpp"
#include "utf16.hpp"

namespace tarvok_e2e {
namespace {

// Removes the directory `path` (in the \\?\ form) with all it holds.
void remove_long_tree(const std::wstring& path) {
  // Works depth first, because RemoveDirectoryW removes only an empty directory: files and
  // subdirectories go before the directory that holds them.
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  // A failed search skips the loop but still tries to remove the directory itself.
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // FindFirstFileW also lists the directory and its parent. Recursing into these entries would
      // not go down the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        remove_long_tree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found) != 0);
    // The search handle is closed before the directory is removed, since an open handle keeps a
    // directory from going away completely.
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

TEST_F(Tarvok, RefusesNamesThatWindowsMapsToDevices) {
  const Bytes two = pattern(32, 1);
  // The list varies case, extensions, a space before the dot, the digit 0 and superscript digits
  // in UTF-8 (\xc2\xb9 is superscript one), so a plain comparison with "NUL" or "COM1" would not
  // pass.
  for (const std::string name :
       {"NUL", "nul", "CON", "con.txt", "PRN", "AUX.TXT", "COM1", "com9.log", "LPT1", "Lpt5.x.y",
        "NUL .TXT", "COM0", "LPT0", "COM\xc2\xb9", "lpt\xc2\xb3.x", "CONIN$", "conout$"}) {
    // The expected output ends at the refusal and no file is expected: a refused member stops the
    // run before AFTER.
    expect_extraction(pack({{name, two}, {"AFTER", two}}), name_line(name) + refused(name), {},
                      name);
  }
  // Near misses must still be extracted: a device name with a letter added before or after it, two
  // digits, or no digit. A check by prefix alone would fail here.
  for (const std::string name : {"CONX", "NULL", "LPT10", "xNUL", "COM"}) {
    expect_extraction(pack({{name, two}}), name_line(name), {{name, two}}, name);
  }
}

TEST_F(Tarvok, RefusesNamesThatWin32WouldRewrite) {
  // Win32 drops a trailing dot or space: "X." would write to "X".
  const Bytes x = pattern(32, 5);
  // Half the size of x and of another pattern, so an overwritten "X" could not go unnoticed.
  const Bytes other = pattern(16, 6);
  expect_extraction(pack({{"X", x}, {"X.", other}}), name_line("X") + name_line("X.") + refused("X."),
                    {{"X", x}}, "X.");
  // The file on disk differs from the member in case as well as in the dot, yet Win32 would open
  // it for "KEEP.".
  testing_support::write_file(dir / "keep", bytes_of("kept"));
  expect_extraction(pack({{"KEEP.", other}}), name_line("KEEP.") + refused("KEEP."),
                    {{"keep", bytes_of("kept")}}, "KEEP.");
  expect_extraction(pack({{"B ", other}, {"B", x}}), name_line("B ") + refused("B "), {}, "B ");
}

TEST_F(Tarvok, NeverWritesThroughAShortNameOrAnotherAlias) {
  const Bytes precious = bytes_of("precious");
  testing_support::write_file(dir / "LongFileName.txt", precious);
  const std::wstring long_path = (dir / "LongFileName.txt").wstring();
  std::wstring short_path(MAX_PATH, L'\0');
  // On success the result counts the characters without the terminating null, so the resize trims
  // the buffer to the path. On failure it is 0 and the path becomes empty.
  const DWORD length = GetShortPathNameW(long_path.c_str(), short_path.data(), MAX_PATH);
  short_path.resize(length);
  const std::string alias = testing_support::utf8_name(fs::path(short_path).filename());
  // Skips when the call failed, when the volume gave back the long name, or when the result
  // exceeds the 8 + 1 + 3 = 12 characters of a short name.
  if (length == 0 || alias == "LongFileName.txt" || alias.size() > 12) {
    GTEST_SKIP() << "no short names here";
  }
  // The alias names the long file when opened; the member must not replace it.
  ASSERT_EQ(testing_support::read_file(dir / alias), precious) << alias;
  const Bytes member = pattern(16, 7);
  // A directory listing shows the long name, so comparing the member's name with listed names
  // would not find this clash.
  expect_extraction(pack({{alias, member}}), name_line(alias) + refused(alias),
                    {{"LongFileName.txt", precious}}, alias);
}

TEST_F(Tarvok, ReadsAContainerWhosePathIsLongerThan260Characters) {
  fs::path deep = dir.path();
  // Six components of 50 characters, each with its separator, add 306 characters: past 260
  // wherever the test directory lies, while each component stays within the usual limit of 255.
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const Bytes a = pattern(32, 8);
  testing_support::write_file(deep / "c.tvk", pack({{"A", a}}));
  const std::string path = testing_support::utf8_name(deep / "c.tvk");
  ASSERT_GT(path.size(), 260U);
  const RunResult result = run({path});
  EXPECT_EQ(result.out, name_line("A"));
  // The member lands in the test directory, not beside the container deep in the tree.
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
  // A message shows the path as it was given.
  const RunResult missing = run({path + "x"});
  // rfind with position 0 tests for a prefix. The reason after the colon is left open.
  EXPECT_EQ(missing.out.rfind("catch " + path + "x: ", 0), 0U) << missing.out;
  // The test's own clean-up goes through the plain form, which stops at 260
  // characters: the long tree goes first, in the \\?\ form.
  remove_long_tree(L"\\\\?\\" + fs::absolute(dir / std::string(50, 'a')).make_preferred().wstring());
  // remove_long_tree reports no failure, so this check is what shows that the tree is gone.
  EXPECT_FALSE(fs::exists(dir / std::string(50, 'a')));
}

TEST_F(Tarvok, NeverWritesIntoADirectoryOrALinkedFile) {
  const Bytes two = pattern(32, 2);
  // One container serves both halves of the test: T is first a directory, then a hard link.
  testing_support::write_file(dir / "c.tvk", pack({{"T", two}, {"AFTER", two}}));
  fs::create_directory(dir / "T");
  RunResult result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("T") + refused("T"));
  EXPECT_TRUE(fs::is_directory(dir / "T"));
  // The name must be free before the link can take it. fs::remove takes only an empty directory,
  // so it would throw if anything had been written inside T.
  fs::remove(dir / "T");

  std::error_code linked;
  testing_support::write_file(dir / "other", bytes_of("precious"));
  fs::create_hard_link(dir / "other", dir / "T", linked);
  if (linked) GTEST_SKIP() << "no hard links here: " << linked.message();
  result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("T") + refused("T"));
  // Both names lead to the same data, so a write through T would show up here.
  EXPECT_EQ(testing_support::read_file(dir / "other"), bytes_of("precious"));
  EXPECT_FALSE(fs::exists(dir / "AFTER"));
}

TEST_F(Tarvok, NeverWritesThroughASymbolicLink) {
  const Bytes two = pattern(32, 4);
  testing_support::write_file(dir / "target", bytes_of("precious"));
  std::error_code made;
  fs::create_symlink(dir / "target", dir / "T", made);
  std::error_code ignored;
  // symlink_status looks at the link itself. A status that follows links would describe the target
  // instead.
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
  // 0xD800 is a high surrogate and must be followed by a low one. Here an ordinary x follows, so
  // no valid UTF-8 can represent the text.
  const std::string lone = common::to_utf8(std::u16string{static_cast<char16_t>(0xD800), u'x'});
  const RunResult result = run({lone});
  EXPECT_EQ(result.out, catch_line("4invalid UTF-8 sequence"));
  // The error appears only in the output; the exit status is still 0.
  EXPECT_EQ(result.status, 0);
}

TEST_F(Tarvok, OpensAContainerWithANonAsciiName) {
  const Bytes two = pattern(32, 3);
  // A \x escape takes in every hex digit that follows it. The t and the dot end these escapes, but
  // a letter from a to f in their place would be absorbed.
  testing_support::write_file(dir / "\xc3\xa9t\xc3\xa9.tvk", pack({{"A", two}}));
  const RunResult result = run({"\xc3\xa9t\xc3\xa9.tvk"});
  EXPECT_EQ(result.out, name_line("A"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), two);
}

}  // namespace
}  // namespace tarvok_e2e
