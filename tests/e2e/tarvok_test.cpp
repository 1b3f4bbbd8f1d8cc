// Runs the built tarvok in a fresh directory and compares the exact bytes it
// prints, its exit status and the files it leaves.

#include "tarvok_fixture.hpp"

namespace tarvok_e2e {
namespace {

TEST_F(Tarvok, NoArgumentsPrintNothing) {
  const RunResult result = run({});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(Tarvok, ExtractsTheOverviewsRoad) {
  const Bytes container = build_container({{"A.TXT", 0}, {"B.BIN", 1}}, 3, pattern(48, 1));
  ASSERT_EQ(container.size(), 560U);
  expect_extraction(container, name_line("A.TXT") + name_line("B.BIN"),
                    {{"A.TXT", slice(container, 512, 528)}, {"B.BIN", slice(container, 528, 560)}},
                    "road");
}

TEST_F(Tarvok, ReportsEachContainerFailureAndWhatItLeaves) {
  const Bytes two = pattern(32, 2);
  const Bytes road = build_container({{"A.TXT", 0}, {"B.BIN", 1}}, 3, pattern(48, 1));
  struct Case {
    const char* what;
    Bytes container;
    std::string out;
    // The container is left out, as expect_extraction adds c.tvk itself.
    Files files;
  };
  // The name is printed before the file is created, and the file is created before its range is
  // checked. So with 32 data bytes, B from paragraph 2 to 9 claims 112 bytes past the end and
  // still leaves an empty file, while a refused name leaves its line but no file. A failure ends
  // the container but keeps earlier members. In the two 13th-byte cases the closing offset's top
  // byte joins the name: 0x30 is the character 0, while 0xE2 opens a three-byte UTF-8 sequence
  // that the window cuts off.
  const std::vector<Case> cases = {
      {"empty container", {}, catch_line("ArrayBoundsError tarvok(33)"), {}},
      {"directory runs off the end",
       bytes_of("ABC"),
       catch_line("ArrayBoundsError tarvok(39)"),
       {}},
      {"closing offset cut off", Bytes(10, 'A'), catch_line("ArrayBoundsError tarvok(44)"), {}},
      {"no members", build_container({}, 0, pattern(64, 3)), "", {}},
      {"member data past the end leaves an empty file",
       build_container({{"A", 0}, {"B", 2}}, 9, two),
       name_line("A") + name_line("B") + catch_line("ArrayBoundsError tarvok(51)"),
       {{"A", two}, {"B", {}}}},
      {"duplicate names: the later member wins",
       pack({{"X", pattern(16, 4)}, {"X", pattern(32, 5)}}),
       name_line("X") + name_line("X"),
       {{"X", pattern(32, 5)}}},
      {"empty member leaves an empty file",
       pack({{"E", {}}, {"F", pattern(16, 6)}}),
       name_line("E") + name_line("F"),
       {{"E", {}}, {"F", pattern(16, 6)}}},
      {"name with a slash is refused after earlier members",
       pack({{"OK", two}, {"a/b", two}, {"C", two}}),
       name_line("OK") + name_line("a/b") + refused("a/b"),
       {{"OK", two}}},
      {"absolute name is refused",
       pack({{"/tmp/x", two}}),
       name_line("/tmp/x") + refused("/tmp/x"),
       {}},
      {"backslash is refused", pack({{"a\\b", two}}), name_line("a\\b") + refused("a\\b"), {}},
      {"colon is refused", pack({{"C:x", two}}), name_line("C:x") + refused("C:x"), {}},
      {"dot is refused", pack({{".", two}}), name_line(".") + refused("."), {}},
      {"dot-dot is refused", pack({{"..", two}}), name_line("..") + refused(".."), {}},
      {"invalid UTF-8 in a window cuts the line short",
       pack({{"OK", two},
             {"A\xff"
              "B",
              two}}),
       name_line("OK") + "name : A" + catch_line("4invalid UTF-8 sequence"),
       {{"OK", two}}},
      {"UTF-8 names are written",
       pack({{"\xc3\xa9t\xc3\xa9", two}}),
       name_line("\xc3\xa9t\xc3\xa9"),
       {{"\xc3\xa9t\xc3\xa9", two}}},
      {"a 13th window byte joins the file name",
       build_container({{"ABCDEFGHIJKL", 0}}, 0x30000002, two),
       "name : ABCDEFGHIJKL0\n",
       {{"ABCDEFGHIJKL0", two}}},
      {"a sequence cut off by the window's end is invalid",
       build_container({{"ABCDEFGHIJKL", 0}}, 0xE2000002, two),
       "name : ABCDEFGHIJKL" + catch_line("4invalid UTF-8 sequence"),
       {}},
      {"bytes after the last member are ignored",
       build_container({{"A", 0}}, 1, pattern(4096, 7)),
       name_line("A"),
       {{"A", pattern(16, 7)}}},
  };
  // expect_extraction empties the directory after each case, so no case sees the files of the one
  // before.
  for (const auto& c : cases) expect_extraction(c.container, c.out, c.files, c.what);
  (void)road;
}

TEST_F(Tarvok, ReadsAFortyMemberDirectory) {
  std::vector<Member> members;
  std::string out;
  Files files;
  for (unsigned i = 0; i < 40; ++i) {
    const std::string name = "member" + std::to_string(i);
    // The sizes cycle through 0, 16, 32 and 48 bytes, so empty members, which start and end at the
    // same offset, stand between filled ones.
    members.push_back({name, pattern(16 * (i % 4), i)});
    out += name_line(name);
    files[name] = members.back().bytes;
  }
  expect_extraction(pack(members, 20), out, files, "40 members");
}

TEST_F(Tarvok, ReportsThousandsOfMembersInOrder) {
  // About 105 KB of report: more than the output buffer holds at once.
  std::vector<Member> members;
  std::string out;
  for (unsigned i = 0; i < 5000; ++i) {
    std::string name = "m";  // not "m" + ...: GCC 12 warns falsely (-Wrestrict) on that at -O3
    name += std::to_string(i);
    members.push_back({name, pattern(16, i)});
    out += name_line(name);
  }
  testing_support::write_file(dir / "c.tvk", pack(members, 5000));
  // The missing container comes last, so its line must follow all 5000 name lines of 21 bytes
  // each; text still held in a buffer must not be overtaken or lost.
  const RunResult result = run({"c.tvk", "missing.tvk"});
  EXPECT_EQ(result.out, out + catch_line("missing.tvk: " + read_failure(dir / "missing.tvk")));
  EXPECT_EQ(testing_support::read_file(dir / "m4999"), pattern(16, 4999));
}

// The failure comes first here, so A can only appear if the run continues past it. read_failure
// opens the path again after the run, which gives the same text only while the file is still
// missing.
TEST_F(Tarvok, GoesOnAfterAMissingContainer) {
  const Bytes two = pattern(32, 2);
  testing_support::write_file(dir / "c.tvk", pack({{"A", two}}));
  const RunResult result = run({"missing.tvk", "c.tvk"});
  EXPECT_EQ(result.out,
            catch_line("missing.tvk: " + read_failure(dir / "missing.tvk")) + name_line("A"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "A"), two);
}

TEST_F(Tarvok, ReportsAContainerThatCannotBeRead) {
  // A directory, and paths that look like options or wildcards: each is a
  // path, reported with the system's own text.
  fs::create_directory(dir / "d");
  // The program gets the names relative to its working directory, while read_failure needs them
  // joined to dir, since the test process itself runs elsewhere.
  const RunResult result = run({"d", "-", "*?"});
  EXPECT_EQ(result.out, catch_line("d: " + read_failure(dir / "d")) +
                            catch_line("-: " + read_failure(dir / "-")) +
                            catch_line("*?: " + read_failure(dir / "*?")));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Tarvok, ReplacesExistingFilesAndExtractsTwice) {
  const Bytes a = pattern(32, 8);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}}));
  // The old file is longer than the member, 5000 bytes against 32, so a tail left behind would
  // show. The second pass then replaces the file the first one wrote.
  testing_support::write_file(dir / "A", pattern(5000, 9));
  const RunResult result = run({"c.tvk", "c.tvk"});
  EXPECT_EQ(result.out, name_line("A") + name_line("A"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
}

// SELF.TVK is replaced by its own 64-byte member before NEXT is read. NEXT's data lies behind
// those 64 bytes in the container, so it can only come from the old contents, which must stay
// readable until the container is finished.
TEST_F(Tarvok, AContainerMayReplaceItselfOnDisk) {
  const Bytes self = pattern(64, 10);
  const Bytes next = pattern(48, 11);
  const Bytes container = pack({{"SELF.TVK", self}, {"NEXT", next}});
  testing_support::write_file(dir / "SELF.TVK", container);
  const RunResult result = run({"SELF.TVK"});
  EXPECT_EQ(result.out, name_line("SELF.TVK") + name_line("NEXT"));
  EXPECT_EQ(testing_support::read_file(dir / "SELF.TVK"), self);
  EXPECT_EQ(testing_support::read_file(dir / "NEXT"), next);
}

TEST_F(Tarvok, AContainerReplacedByItsMemberIsReadOnUnharmed) {
  // The member c.tvk is itself a container, which a second argument reads.
  const Bytes inner_member = pattern(32, 12);
  const Bytes inner = pack({{"INNER", inner_member}});
  const Bytes next = pattern(48, 13);
  const Bytes container = pack({{"c.tvk", inner}, {"NEXT", next}});
  const std::string absolute = testing_support::utf8_name(dir / "c.tvk");
  // Three spellings of one file, so recognising the container cannot depend on comparing path
  // text. The absolute path stays valid across rounds because the directory is recreated under the
  // same name.
  for (const std::string& path : {std::string("c.tvk"), std::string("./c.tvk"), absolute}) {
    expect_extraction(container, name_line("c.tvk") + name_line("NEXT"),
                      {{"c.tvk", inner}, {"NEXT", next}}, path, {path}, false);
  }
  // The second argument must open the path anew and find inner there. Contents kept from the first
  // pass would print c.tvk and NEXT again instead of INNER.
  expect_extraction(container, name_line("c.tvk") + name_line("NEXT") + name_line("INNER"),
                    {{"c.tvk", inner}, {"NEXT", next}, {"INNER", inner_member}}, "named twice",
                    {"c.tvk", "c.tvk"}, false);
}

TEST_F(Tarvok, AContainerWithASecondLinkIsNotReplacedByItsMember) {
  // Replacing it would change the other name's file too: refused as any
  // hard-linked file is, and the container is left as it was.
  const Bytes container = pack({{"c.tvk", pattern(16, 16)}, {"NEXT", pattern(16, 17)}});
  testing_support::write_file(dir / "c.tvk", container);
  std::error_code linked;
  // The error_code overload reports failure without throwing, so a file system that has no hard
  // links skips the test.
  fs::create_hard_link(dir / "c.tvk", dir / "other.tvk", linked);
  if (linked) GTEST_SKIP() << "no hard links here: " << linked.message();
  const RunResult result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("c.tvk") + refused("c.tvk"));
  // The snapshot also shows that NEXT was not written. The outer parentheses keep the macro from
  // splitting its argument at the commas inside the braces.
  EXPECT_EQ(testing_support::snapshot(dir.path()),
            (Files{{"c.tvk", container}, {"other.tvk", container}}));
}

TEST_F(Tarvok, AnExistingFileEndsHoldingExactlyTheMembersBytes) {
  const Bytes member = pattern(48, 14);
  struct Case {
    const char* what;
    Bytes container;
    std::string out;
    // What T holds afterwards; nothing of its old contents may remain, even when the member fails.
    Bytes left;
  };
  // The first member runs from paragraph 0 to 0 and is empty although 16 data bytes follow. The
  // last claims 100 paragraphs, 1600 bytes, where 16 exist, so T is emptied before check 51 fails.
  const std::vector<Case> cases = {
      {"empty member", build_container({{"T", 0}}, 0, Bytes(16, 0)), name_line("T"), {}},
      {"member", pack({{"T", member}}), name_line("T"), member},
      {"member failing check 51", build_container({{"T", 0}}, 100, Bytes(16, 1)),
       name_line("T") + catch_line("ArrayBoundsError tarvok(51)"), {}},
  };
  for (const Case& c : cases) {
    // One old size is below the member's 48 bytes and one above, so both growing and shrinking the
    // file are covered.
    for (const std::size_t old_size : {std::size_t{1}, std::size_t{5000}}) {
      testing_support::write_file(dir / "T", pattern(old_size, 15));
      testing_support::write_file(dir / "c.tvk", c.container);
      const RunResult result = run({"c.tvk"});
      EXPECT_EQ(result.out, c.out) << c.what << " over " << old_size;
      EXPECT_EQ(testing_support::snapshot(dir.path()),
                (Files{{"c.tvk", c.container}, {"T", c.left}}))
          << c.what << " over " << old_size;
      fs::remove_all(dir.path());
      fs::create_directory(dir.path());
    }
  }
}

// One byte is enough to get past check 33, which an empty container fails, but not past check 39.
TEST_F(Tarvok, AOneByteContainerFailsCheck39) {
  expect_extraction(Bytes{1}, catch_line("ArrayBoundsError tarvok(39)"), {}, "one byte");
}

// B's data starts more than 24 MiB into the container. In paragraphs that is about 0x180000, still
// below 2^24, so the 13th window byte stays zero and name_line holds.
TEST_F(Tarvok, WritesLargeMembersWhole) {
  const Bytes a = pattern(std::size_t{24} << 20, 17);
  const Bytes b = pattern(std::size_t{1} << 20, 18);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}, {"B", b}}));
  const RunResult result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("A") + name_line("B"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
  EXPECT_EQ(testing_support::read_file(dir / "B"), b);
}

}  // namespace
}  // namespace tarvok_e2e
