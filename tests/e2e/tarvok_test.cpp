// Runs the built tarvok in a fresh directory and compares the exact bytes it
// prints, its exit status and the files it leaves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::build_container;
using testing_support::Bytes;
using testing_support::bytes_of;
using testing_support::Member;
using testing_support::pack;
using testing_support::pattern;
using testing_support::RunOptions;
using testing_support::RunResult;
using Files = std::map<std::string, Bytes>;

std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The 13-byte window of a name of at most 12 bytes whose next offset is
// below 2^24 paragraphs.
std::string window(const std::string& name) {
  std::string w = name;
  w.resize(13, '\0');
  return w;
}

std::string name_line(const std::string& name) {
  return "name : " + window(name) + "\n";
}

std::string catch_line(const std::string& message) {
  return "catch " + message + "\n";
}

std::string refused(const std::string& name) {
  return catch_line("Cannot open or create file '" + window(name) + "'");
}

std::string system_text(int code) {
  return std::strerror(code);
}

class Tarvok : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = dir.path();
    return testing_support::run_program(TARVOK_BINARY, args, options);
  }

  // Writes `container` as c.tvk, runs tarvok on it and checks the output and
  // that the directory then holds exactly `files` besides the container.
  void expect_extraction(const Bytes& container, const std::string& expected_out,
                         Files expected_files, const std::string& what) {
    testing_support::write_file(dir / "c.tvk", container);
    const RunResult result = run({"c.tvk"});
    EXPECT_EQ(result.out, expected_out) << what;
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(result.status, 0) << what;
    expected_files["c.tvk"] = container;
    EXPECT_EQ(testing_support::snapshot(dir.path()), expected_files) << what;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }

  testing_support::TempDir dir;
};

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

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
    Files files;
  };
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
       build_container({{"ABCDEFGHIJKL", 0}}, 0x10000002, two),
       "name : ABCDEFGHIJKL\x10\n",
       {{"ABCDEFGHIJKL\x10", two}}},
      {"a sequence cut off by the window's end is invalid",
       build_container({{"ABCDEFGHIJKL", 0}}, 0xE2000002, two),
       "name : ABCDEFGHIJKL" + catch_line("4invalid UTF-8 sequence"),
       {}},
      {"bytes after the last member are ignored",
       build_container({{"A", 0}}, 1, pattern(4096, 7)),
       name_line("A"),
       {{"A", pattern(16, 7)}}},
  };
  for (const auto& c : cases) expect_extraction(c.container, c.out, c.files, c.what);
  (void)road;
}

TEST_F(Tarvok, ReadsAFortyMemberDirectory) {
  std::vector<Member> members;
  std::string out;
  Files files;
  for (unsigned i = 0; i < 40; ++i) {
    const std::string name = "member" + std::to_string(i);
    members.push_back({name, pattern(16 * (i % 4), i)});
    out += name_line(name);
    files[name] = members.back().bytes;
  }
  expect_extraction(pack(members, 20), out, files, "40 members");
}

TEST_F(Tarvok, GoesOnAfterAMissingContainer) {
  const Bytes two = pattern(32, 2);
  testing_support::write_file(dir / "c.tvk", pack({{"A", two}}));
  const RunResult result = run({"missing.tvk", "c.tvk"});
  EXPECT_EQ(result.out, catch_line("missing.tvk: " + system_text(ENOENT)) + name_line("A"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "A"), two);
}

TEST_F(Tarvok, ReportsAContainerThatCannotBeRead) {
  fs::create_directory(dir / "d");
  const std::string invalid = "\xff.tvk";
  testing_support::write_file(dir / invalid, pack({{"A", pattern(16, 1)}}));
  const RunResult result = run({"d", invalid, "-", "*?"});
  EXPECT_EQ(result.out,
            catch_line("d: " + system_text(EISDIR)) + catch_line("4invalid UTF-8 sequence") +
                catch_line("-: " + system_text(ENOENT)) + catch_line("*?: " + system_text(ENOENT)));
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(dir / "A"));  // the invalid path was never opened
}

TEST_F(Tarvok, ReplacesExistingFilesAndExtractsTwice) {
  const Bytes a = pattern(32, 8);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}}));
  testing_support::write_file(dir / "A", pattern(5000, 9));
  const RunResult result = run({"c.tvk", "c.tvk"});
  EXPECT_EQ(result.out, name_line("A") + name_line("A"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
}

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

TEST_F(Tarvok, NeverWritesThroughWhatIsInTheWay) {
  testing_support::TempDir outside;
  const Bytes precious = bytes_of("precious");
  const Bytes two = pattern(32, 12);
  struct Case {
    const char* what;
    std::function<void()> place;  // puts the obstacle at dir/"T"
    std::function<void()> verify;
  };
  int reader = -1;
  const std::vector<Case> cases = {
      {"symlink to a file",
       [&] {
         testing_support::write_file(outside / "target", precious);
         fs::create_symlink(outside / "target", dir / "T");
       },
       [&] {
         EXPECT_TRUE(fs::is_symlink(dir / "T"));
         EXPECT_EQ(testing_support::read_file(outside / "target"), precious);
       }},
      {"dangling symlink", [&] { fs::create_symlink(outside / "absent", dir / "T"); },
       [&] {
         EXPECT_TRUE(fs::is_symlink(dir / "T"));
         EXPECT_FALSE(fs::exists(outside / "absent"));
       }},
      {"symlink to a directory", [&] { fs::create_directory_symlink(outside.path(), dir / "T"); },
       [&] { EXPECT_TRUE(fs::is_symlink(dir / "T")); }},
      {"directory", [&] { fs::create_directory(dir / "T"); },
       [&] { EXPECT_TRUE(fs::is_empty(dir / "T")); }},
      {"hard link",
       [&] {
         testing_support::write_file(outside / "target", precious);
         fs::create_hard_link(outside / "target", dir / "T");
       },
       [&] {
         EXPECT_EQ(testing_support::read_file(dir / "T"), precious);
         EXPECT_EQ(testing_support::read_file(outside / "target"), precious);
       }},
      {"FIFO without a reader", [&] { ASSERT_EQ(mkfifo((dir / "T").c_str(), 0644), 0); },
       [&] { EXPECT_TRUE(fs::is_fifo(dir / "T")); }},
      {"FIFO with a reader",
       [&] {
         ASSERT_EQ(mkfifo((dir / "T").c_str(), 0644), 0);
         reader = open((dir / "T").c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       },
       [&] {
         std::array<char, 16> buffer{};
         EXPECT_LE(read(reader, buffer.data(), buffer.size()), 0);  // nothing was written
         close(reader);
         reader = -1;
       }},
  };
  for (const auto& c : cases) {
    testing_support::write_file(dir / "c.tvk", pack({{"T", two}, {"AFTER", two}}));
    c.place();
    const RunResult result = run({"c.tvk"});
    EXPECT_EQ(result.out, name_line("T") + refused("T")) << c.what;
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_FALSE(fs::exists(dir / "AFTER")) << c.what;
    c.verify();
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
    fs::remove_all(outside.path());
    fs::create_directory(outside.path());
  }
}

TEST_F(Tarvok, AFailingWriteEndsTheContainerAndKeepsWhatWasWritten) {
  const Bytes big = pattern(4096, 13);
  const Bytes small = pattern(16, 14);
  testing_support::write_file(dir / "c.tvk", pack({{"BIG", big}, {"SMALL", small}}));
  testing_support::write_file(dir / "d.tvk", pack({{"D", small}}));
  RunOptions options;
  options.file_size_limit = 1000;
  const RunResult result = run({"c.tvk", "d.tvk"}, options);
  EXPECT_EQ(result.out,
            name_line("BIG") + catch_line("unable to write to stream") + name_line("D"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "BIG"), slice(big, 0, 1000));
  EXPECT_FALSE(fs::exists(dir / "SMALL"));
  EXPECT_EQ(testing_support::read_file(dir / "D"), small);
}

TEST_F(Tarvok, ReadsAContainerFromAPipe) {
  const Bytes a = pattern(200000, 15);
  const Bytes container = pack({{"A", a}, {"B", pattern(16, 16)}});
  RunOptions options;
  options.stdin_data = text_of(container);
  const RunResult result = run({"/dev/stdin"}, options);
  EXPECT_EQ(result.out, name_line("A") + name_line("B"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
}

TEST_F(Tarvok, AContainerThatCannotBeHeldInMemoryPrintsABareCatch) {
  // A sparse container of 1 TiB costs no disk, and no machine here can hold it.
  testing_support::write_file(dir / "huge.tvk", Bytes{});
  fs::resize_file(dir / "huge.tvk", std::uintmax_t{1} << 40);
  testing_support::write_file(dir / "c.tvk", pack({{"A", pattern(16, 20)}}));
  RunOptions options;
  options.environment = {{"ASAN_OPTIONS", "allocator_may_return_null=1"}};
  const RunResult result = run({"huge.tvk", "c.tvk"}, options);
  EXPECT_EQ(result.out, "catch \n" + name_line("A"));
#ifndef TESTS_UNDER_SANITIZER  // the sanitizer warns of the refused allocation on stderr
  EXPECT_EQ(result.err, "");
#endif
  EXPECT_EQ(result.status, 0);
}

TEST_F(Tarvok, WritesLargeMembersWhole) {
  const Bytes a = pattern(std::size_t{24} << 20, 17);
  const Bytes b = pattern(std::size_t{1} << 20, 18);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}, {"B", b}}));
  const RunResult result = run({"c.tvk"});
  EXPECT_EQ(result.out, name_line("A") + name_line("B"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
  EXPECT_EQ(testing_support::read_file(dir / "B"), b);
}

TEST_F(Tarvok, AClosedStandardOutputDoesNotStopTheExtraction) {
  const Bytes a = pattern(32, 19);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}}));
  RunOptions options;
  options.close_stdout = true;
  const RunResult result = run({"c.tvk"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
}

}  // namespace
