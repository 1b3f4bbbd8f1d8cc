// Both programs against real faults: a full file system, a file size limit,
// inputs that vanish or change between arguments, a directory they may not
// write to, and a standard output that is closed or never read.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "faults_fixture.hpp"

namespace {

using namespace faults;  // NOLINT(google-build-using-namespace)

// Starts tarvok and lensplit as child processes in a fresh directory, brings about a fault through
// the file system, RunOptions or the inputs, and then compares the output, the exit status and the
// files left behind. The two programs report failure differently: tarvok prints a "catch" line,
// gives up the current container, goes on to its next argument and still exits with 0, while
// lensplit prints a short error and exits with 255. A lost standard output counts as no failure
// for either. Tests that need a mount or another user skip themselves where the machine does not
// allow it.
TEST_F(Faults, AFullFileSystemEndsTheContainerWithAWriteError) {
  const SmallFileSystem small(dir / "small", "64k");
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  // 200 KiB can't fit in the 64 KiB tmpfs, so the write is certain to fail partway through BIG.
  const Bytes big = pattern(200 * 1024, 1);
  // The container lies outside the small file system, so it takes none of the space; that is also
  // why tarvok gets its full path below.
  testing_support::write_file(dir / "c.tvk", pack({{"BIG", big}, {"SMALL", pattern(16, 2)}}));
  RunOptions options;
  options.cwd = dir / "small";
  const RunResult result = tarvok({(dir / "c.tvk").string()}, options);
  EXPECT_EQ(result.out, name_line("BIG") + "catch unable to write to stream\n");
  EXPECT_EQ(result.status, 0);
  const Bytes left = testing_support::read_file(dir / "small/BIG");
  // How many bytes fit before the tmpfs is full is not fixed, so the test asks just for a shorter
  // file that is a true prefix of the member.
  EXPECT_LT(left.size(), big.size());
  EXPECT_TRUE(is_prefix(left, big));
  // SMALL has 16 bytes, but the failed write ends the container before its turn comes.
  EXPECT_FALSE(fs::exists(dir / "small/SMALL"));
}

TEST_F(Faults, AFullFileSystemEndsTheSplitWithAWriteError) {
  const SmallFileSystem small(dir / "small", "1m");
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  const Bytes blob = pattern(300 * 1024, 3);
  testing_support::write_file(dir / "small/B.dat", blob);
  // Index entries are end offsets, not lengths: 100 KiB and 300 KiB give pieces of 102400 and
  // 204800 bytes. The first fits in the space left over, the second does not.
  testing_support::write_file(dir / "small/B.len", index_of({100 * 1024, 300 * 1024}));
  testing_support::write_file(dir / "small/filler", Bytes(600 * 1024, 0));  // leaves ~120 KiB
  const RunResult result = lensplit({"small/B"});
  // A piece's size line follows its successful write, so B.001 has none and the error stands in
  // its place.
  EXPECT_EQ(result.out, "file size = 307200\nsmall/B.000 size=102400\nwrite error\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing_support::read_file(dir / "small/B.000"),
            Bytes(blob.begin(), blob.begin() + 102400));
  const Bytes second = testing_support::read_file(dir / "small/B.001");
  EXPECT_LT(second.size(), 200U * 1024);
  EXPECT_TRUE(is_prefix(second, Bytes(blob.begin() + 102400, blob.end())));
}

TEST_F(Faults, AContainerThatVanishesBeforeItsTurnIsReported) {
  testing_support::write_file(dir / "b.tvk", pack({{"B", pattern(16, 4)}}));
  RunOptions options;
  options.stdin_data = [] {
    const Bytes c = pack({{"A", pattern(32, 5)}});
    return std::string(c.begin(), c.end());
  }();
  // tarvok reads its first container from standard input and waits there
  // while the second one is removed.
  options.while_running = [this] { fs::remove(dir / "b.tvk"); };
  // b.tvk still exists when tarvok starts and is gone when its turn comes, so the error shows that
  // a container is opened at its turn and not up front.
  const RunResult result = tarvok({"/dev/stdin", "b.tvk"}, options);
  EXPECT_EQ(result.out, name_line("A") + "catch b.tvk: " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(testing_support::read_file(dir / "A"), pattern(32, 5));
  EXPECT_FALSE(fs::exists(dir / "B"));
}

TEST_F(Faults, AContainerReplacedByAnEarlierOneIsReadAnew) {
  const Bytes replacement = pack({{"FROM_NEW", pattern(16, 6)}});
  // The member is named like the next argument, so extracting a.tvk puts a new b.tvk in place of
  // the one written below.
  testing_support::write_file(dir / "a.tvk", pack({{"b.tvk", replacement}}));
  testing_support::write_file(dir / "b.tvk", pack({{"FROM_OLD", pattern(16, 7)}}));
  const RunResult result = tarvok({"a.tvk", "b.tvk"});
  // Had b.tvk been opened before a.tvk was extracted, the second line would name FROM_OLD.
  EXPECT_EQ(result.out, name_line("b.tvk") + name_line("FROM_NEW"));
  EXPECT_TRUE(fs::exists(dir / "FROM_NEW"));
  EXPECT_FALSE(fs::exists(dir / "FROM_OLD"));
}

TEST_F(Faults, ADirectoryWithoutWritePermissionRefusesEveryOutput) {
  RunOptions options;
  // Permission bits don't hold root back, so as root the programs must run as another user, from
  // copies that user can reach.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root, and there is no user 'nobody'";
    options.user = nobody->pw_uid;
    use_copies_anyone_can_run();
    // Mode 0755 on a directory owned by root: the other user can enter it and read the inputs but
    // can't create a file.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  }
  testing_support::write_file(dir / "c.tvk", pack({{"A", pattern(16, 8)}}));
  testing_support::write_file(dir / "B.dat", pattern(10, 9));
  testing_support::write_file(dir / "B.len", index_of({4}));
  // This must come after the inputs are written, since the test process itself can't create files
  // here afterwards.
  if (geteuid() != 0) fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);

  RunResult result = tarvok({"c.tvk"}, options);
  if (result.status == 126) GTEST_SKIP() << "cannot switch to the unprivileged user";
  // The message holds the whole 13-byte name window: "A" and 12 NUL bytes.
  EXPECT_EQ(result.out, name_line("A") + "catch Cannot open or create file '" + std::string("A") +
                            std::string(12, '\0') + "'\n");
  EXPECT_EQ(result.status, 0);
  result = lensplit({"B"}, options);
  EXPECT_EQ(result.out, "file size = 10\nopen error\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(fs::exists(dir / "A"));
  EXPECT_FALSE(fs::exists(dir / "B.000"));
}

TEST_F(Faults, AnUnreadOutputPipeStopsNeitherProgram) {
  // The report is a side channel: a reader that has gone away must not cut
  // the extraction or the split short.
  testing_support::write_file(dir / "c.tvk", pack({{"A", pattern(16, 10)}}));
  const Bytes blob = pattern(10, 11);
  testing_support::write_file(dir / "B.dat", blob);
  testing_support::write_file(dir / "B.len", index_of({4, 10}));
  RunOptions options;
  options.broken_stdout = true;
  RunResult result = tarvok({"c.tvk"}, options);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default; 0 here
  // means no signal ended it.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "A"), pattern(16, 10));
  result = lensplit({"B"}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0);
  // The second piece, bytes 4 to 9, comes after the first size line is due, so its presence shows
  // that the run went on.
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), Bytes(blob.begin() + 4, blob.end()));
}

TEST_F(Faults, AClosedOutputDoesNotStopTheSplit) {
  const Bytes blob = pattern(10, 12);
  testing_support::write_file(dir / "B.dat", blob);
  testing_support::write_file(dir / "B.len", index_of({4, 10}));
  RunOptions options;
  // On POSIX a newly opened file gets the lowest free descriptor, which can be that of the closed
  // standard output. The exact comparison of B.001 would also catch report text that landed in a
  // piece.
  options.close_stdout = true;
  const RunResult result = lensplit({"B"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), Bytes(blob.begin() + 4, blob.end()));
}

TEST_F(Faults, AFileSizeLimitStopsAMemberAndAPieceAndNothingElse) {
  // The limit's signal keeps its default disposition, as in a shell: the
  // programs must not die of it.
  const Bytes big = pattern(8192, 13);
  const Bytes small = pattern(16, 14);
  testing_support::write_file(dir / "small.tvk", pack({{"SMALL", small}}));
  testing_support::write_file(dir / "c.tvk", pack({{"BIG", big}, {"NEVER", small}}));
  testing_support::write_file(dir / "small2.tvk", pack({{"SMALL2", small}}));
  testing_support::write_file(dir / "B.dat", big);
  testing_support::write_file(dir / "B.len", index_of({8192}));
  RunOptions options;
  // Half of the 8192 bytes of BIG and of the single piece, and far above the 16-byte members, so
  // just the big outputs hit the limit.
  options.file_size_limit = 4096;
  RunResult result = tarvok({"small.tvk", "c.tvk", "small2.tvk"}, options);
  // The error ends c.tvk alone: NEVER gets no line, and small2.tvk is still extracted.
  EXPECT_EQ(result.out, name_line("SMALL") + name_line("BIG") +
                            "catch unable to write to stream\n" + name_line("SMALL2"));
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0);
  // Unlike a full file system, the limit has an exact place, so the partial file must hold
  // precisely the first 4096 bytes.
  EXPECT_EQ(testing_support::read_file(dir / "BIG"), Bytes(big.begin(), big.begin() + 4096));
  EXPECT_EQ(testing_support::read_file(dir / "SMALL2"), small);
  EXPECT_FALSE(fs::exists(dir / "NEVER"));
  result = lensplit({"B"}, options);
  EXPECT_EQ(result.out, "file size = 8192\nwrite error\n");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), Bytes(big.begin(), big.begin() + 4096));
}

}  // namespace
