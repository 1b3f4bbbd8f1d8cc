// tarvok end to end, in what only POSIX systems have: symbolic links, FIFOs,
// pipes as paths, file size limits, byte-string paths.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include "tarvok_fixture.hpp"

namespace tarvok_e2e {
namespace {

// The file exists and holds a well-formed container, so the absence of A shows that the path
// itself was refused: 0xff can occur nowhere in UTF-8. The directory d as second argument shows
// that the run goes on to the next path.
TEST_F(Tarvok, NeverOpensAPathThatIsNotUtf8) {
  const std::string invalid = "\xff.tvk";
  testing_support::write_file(dir / invalid, pack({{"A", pattern(16, 1)}}));
  fs::create_directory(dir / "d");
  const RunResult result = run({invalid, "d"});
  EXPECT_EQ(result.out, catch_line("4invalid UTF-8 sequence") +
                            catch_line(std::string("d: ") + std::strerror(EISDIR)));
  EXPECT_FALSE(fs::exists(dir / "A"));
}

TEST_F(Tarvok, TakesAControlCharacterAs13thNameByte) {
  const Bytes two = pattern(32, 2);
  // The 13th window byte is the top byte of the closing offset, here 0x10 out of 0x10000002. The
  // member's length is unaffected by it: 2 paragraphs of 16 bytes, the 32 bytes of two.
  expect_extraction(build_container({{"ABCDEFGHIJKL", 0}}, 0x10000002, two),
                    "name : ABCDEFGHIJKL\x10\n", {{"ABCDEFGHIJKL\x10", two}}, "0x10");
}

// With each obstacle at T, the run must refuse T and end the container before AFTER. The links
// lead into outside, a second directory, so that anything written through them would show up
// there.
TEST_F(Tarvok, NeverWritesThroughWhatIsInTheWay) {
  testing_support::TempDir outside;
  const Bytes precious = bytes_of("precious");
  const Bytes two = pattern(32, 12);
  struct Case {
    const char* what;
    std::function<void()> place;  // puts the obstacle at dir/"T"
    std::function<void()> verify;
  };
  // Shared by the place and verify steps of the last case, because the read end has to stay open
  // while the program runs.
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
         // Opening the link for writing with creation allowed would make this file.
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
         // Both names are read: writing in place would change both, while putting a new file at T
         // would change only this one.
         EXPECT_EQ(testing_support::read_file(dir / "T"), precious);
         EXPECT_EQ(testing_support::read_file(outside / "target"), precious);
       }},
      {"FIFO without a reader", [&] { ASSERT_EQ(mkfifo((dir / "T").c_str(), 0644), 0); },
       [&] { EXPECT_TRUE(fs::is_fifo(dir / "T")); }},
      {"FIFO with a reader",
       [&] {
         ASSERT_EQ(mkfifo((dir / "T").c_str(), 0644), 0);
         // O_NONBLOCK lets this open return although there is no writer yet. With a reader
         // present, a writer's open would succeed as well, so a failing open cannot be what
         // protects this case.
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
    // remove_all deletes a symlink itself and not what it leads to, so outside is emptied
    // separately.
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
    fs::remove_all(outside.path());
    fs::create_directory(outside.path());
  }
}

// BIG's 4096 bytes hit the limit of 1000, and the part that fitted stays on disk. SMALL's 16 bytes
// would fit, so its absence shows that the failure ended the container. D is just as small and is
// written, because the next argument is still processed.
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

// A pipe has no size to ask for and cannot be sought in, so the container's end is known only once
// the input ends.
TEST_F(Tarvok, ReadsAContainerFromAPipe) {
  const Bytes a = pattern(200000, 15);
  const Bytes container = pack({{"A", a}, {"B", pattern(16, 16)}});
  RunOptions options;
  options.stdin_data = text_of(container);
  const RunResult result = run({"/dev/stdin"}, options);
  EXPECT_EQ(result.out, name_line("A") + name_line("B"));
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
}

TEST_F(Tarvok, AContainerLargerThanAnyMemoryIsExtractedWhereItLies) {
  // A sparse container of 1 TiB costs no disk, and no machine here could
  // hold it: only its directory and its members' bytes are read.
  const Bytes a = pattern(16, 20);
  Bytes container = pack({{"A", a}});
  testing_support::write_file(dir / "huge.tvk", container);
  // Growing the file adds zeros after the last member, which extraction must ignore.
  fs::resize_file(dir / "huge.tvk", std::uintmax_t{1} << 40);
  testing_support::write_file(dir / "c.tvk", pack({{"B", pattern(16, 21)}}));
  const RunResult result = run({"huge.tvk", "c.tvk"});
  EXPECT_EQ(result.out, name_line("A") + name_line("B"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
  EXPECT_EQ(testing_support::read_file(dir / "B"), pattern(16, 21));
}

TEST_F(Tarvok, AClosedStandardOutputDoesNotStopTheExtraction) {
  const Bytes a = pattern(32, 19);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}}));
  RunOptions options;
  options.close_stdout = true;
  const RunResult result = run({"c.tvk"}, options);
  // The report has nowhere to go here, so only the exit status and the extracted file can be
  // checked.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "A"), a);
}

}  // namespace
}  // namespace tarvok_e2e
