// Every member and piece file is a new file of the program's own: nothing
// in its place is written through, and a file that is replaced keeps neither
// its owner nor its inode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "faults_fixture.hpp"

namespace {

using namespace faults;  // NOLINT(google-build-using-namespace)

// Places something under an output name before a run and compares its inode, mode, owner and
// contents afterwards, using lstat so that a symlink is examined itself and not its target. Where
// the directory can be written, an ordinary file is replaced by a new one, while links,
// directories, FIFOs and devices are left alone and end lensplit with "open error". Where it
// can't, a file of the user's own is rewritten in place and another user's is refused. Tests of
// that second kind need root to hand out ownership, run the programs as "nobody", and skip when
// that is impossible or the child exits with 126.
struct stat stat_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Null where there is no such user, so callers test for that first. The result points to storage
// that a later lookup may overwrite, so take the uid from it at once and don't keep the pointer.
const passwd* nobody() {
  return getpwnam("nobody");
}

TEST_F(Faults, PiecesNeverGoThroughWhatIsInTheWay) {
  // Holds the link targets apart from the working directory, so that a write through a link would
  // show up here.
  testing_support::TempDir outside;
  const Bytes precious = testing_support::bytes_of("precious");
  const Bytes blob = pattern(64, 60);
  const Bytes index = index_of({16, 64});
  // One obstacle in the way of a piece: place() sets it up after the inputs exist, and verify()
  // checks, after the run, what lay behind it.
  struct Case {
    const char* what;
    const char* piece;  // where the obstacle stands: B.000 or B.001
    std::function<bool()> place;  // false: the case cannot be made here
    std::function<void()> verify;
  };
  // Shared by the two callbacks of the FIFO case with a reader: place() opens it and verify()
  // closes it.
  int reader = -1;
  const std::vector<Case> cases = {
      {"symlink to a file outside", "B.000",
       [&] {
         testing_support::write_file(outside / "victim", precious);
         fs::create_symlink(outside / "victim", dir / "B.000");
         return true;
       },
       [&] { EXPECT_EQ(testing_support::read_file(outside / "victim"), precious); }},
      {"dangling symlink", "B.000",
       [&] {
         // The target doesn't exist, so a program that followed the link while creating its output
         // would make the file outside.
         fs::create_symlink(outside / "absent", dir / "B.000");
         return true;
       },
       [&] { EXPECT_FALSE(fs::exists(outside / "absent")); }},
      {"hard link", "B.000",
       [&] {
         testing_support::write_file(outside / "victim", precious);
         // A hard link is an ordinary file to look at, and writing in place would change the
         // victim too. It is refused and not replaced, as the unchanged inode below shows.
         fs::create_hard_link(outside / "victim", dir / "B.000");
         return true;
       },
       [&] { EXPECT_EQ(testing_support::read_file(outside / "victim"), precious); }},
      {"symlink to the split index", "B.001",
       [&] {
         // The relative target resolves beside the link, so B.001 leads to the index of the very
         // run that is cutting the blob. It stands at the second piece, when the index is already
         // in use.
         fs::create_symlink("B.len", dir / "B.001");
         return true;
       },
       [&] { EXPECT_EQ(testing_support::read_file(dir / "B.len"), index); }},
      {"symlink to the blob", "B.000",
       [&] {
         // Opening this piece through the link with truncation would destroy the blob before it
         // had been copied.
         fs::create_symlink("B.dat", dir / "B.000");
         return true;
       },
       [&] { EXPECT_EQ(testing_support::read_file(dir / "B.dat"), blob); }},
      {"directory", "B.000",
       [&] { return fs::create_directory(dir / "B.000"); },
       [&] { EXPECT_TRUE(fs::is_empty(dir / "B.000")); }},
      {"FIFO without a reader", "B.000",
       [&] { return mkfifo((dir / "B.000").c_str(), 0644) == 0; },
       [&] { EXPECT_TRUE(fs::is_fifo(dir / "B.000")); }},
      {"FIFO with a reader", "B.000",
       [&] {
         if (mkfifo((dir / "B.000").c_str(), 0644) != 0) return false;
         // O_NONBLOCK lets this open return although no writer exists. With a reader present,
         // opening the FIFO for writing would succeed, so the program can't count on a failed open
         // to turn it away.
         reader = open((dir / "B.000").c_str(), O_RDONLY | O_NONBLOCK);
         return reader >= 0;
       },
       [&] {
         std::array<char, 16> buffer{};
         // A read gives 0 when no writer has the FIFO open, or -1 when one does but has sent
         // nothing; a positive count would mean that piece bytes went in.
         EXPECT_LE(read(reader, buffer.data(), buffer.size()), 0);  // nothing was written
         close(reader);
         reader = -1;
       }},
      {"character device", "B.000",
       [&] { return mknod((dir / "B.000").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       [&] { EXPECT_TRUE(fs::is_character_file(dir / "B.000")); }},
  };
  for (const auto& c : cases) {
    testing_support::write_file(dir / "B.dat", blob);
    testing_support::write_file(dir / "B.len", index);
    // Making a device usually needs privileges, and some file systems have no FIFOs; such a case
    // is named in the output and passed over without failing the test.
    if (!c.place()) {
      std::cout << "not made here: " << c.what << "\n";
      continue;
    }
    // Taken after place() and before the run, so the comparison below tells whether the obstacle
    // itself was replaced or had its mode changed.
    const struct stat before = stat_of(dir / c.piece);
    const RunResult result = lensplit({"B"});
    const bool first = std::string(c.piece) == "B.000";
    // An obstacle at B.000 stops the run right after the size of the blob; one at B.001 lets the
    // 16-byte first piece be written and reported.
    EXPECT_EQ(result.out, std::string("file size = 64\n") + (first ? "" : "B.000 size=  16\n") +
                              "open error\n")
        << c.what;
    EXPECT_EQ(result.status, 255) << c.what;
    const struct stat after = stat_of(dir / c.piece);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_FALSE(fs::exists(dir / (first ? "B.001" : "B.002"))) << c.what;
    // Has to run before the directories are emptied, since it looks at the obstacle and the files
    // behind it.
    c.verify();
    // remove_all deletes a symlink itself and not its target, which is why the outside directory
    // is emptied separately.
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
    fs::remove_all(outside.path());
    fs::create_directory(outside.path());
  }
}

// A file in the way that the programs may replace is replaced by a new file:
// whoever made the old one, and whoever holds it open, never sees the bytes.
TEST_F(Faults, AReplacedFileIsANewFileOfOurs) {
  const Bytes member = pattern(32, 61);
  const Bytes old = testing_support::bytes_of("the old file's bytes");
  // A file standing in the way, and the permissions its replacement must have. The user's own 0600
  // file stays 0600, while another user's 0777 file passes nothing on: the new one gets 0644,
  // which is 0666 without the bits of umask 022.
  struct Case {
    const char* what;
    unsigned mode;
    bool another_user;
    fs::perms expected;  // under umask 022
  };
  const std::vector<Case> cases = {
      {"private file", 0600, false, fs::perms::owner_read | fs::perms::owner_write},
      {"another user's open file", 0777, true,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read},
  };
  for (const Case& c : cases) {
    // Giving a file to another user takes root; without it just the private-file case runs.
    if (c.another_user && (geteuid() != 0 || nobody() == nullptr)) {
      std::cout << "needs root and the user 'nobody': " << c.what << "\n";
      continue;
    }
    // The same expectations hold for both programs: tarvok writes member T, lensplit writes piece
    // B.000, and both outputs hold the same 32 bytes.
    for (const bool piece : {false, true}) {
      const std::string name = piece ? "B.000" : "T";
      testing_support::write_file(dir / "c.tvk", pack({{"T", member}}));
      testing_support::write_file(dir / "B.dat", member);
      testing_support::write_file(dir / "B.len", index_of({32}));
      testing_support::write_file(dir / name, old);
      ASSERT_EQ(chmod((dir / name).c_str(), c.mode), 0);
      if (c.another_user) {
        ASSERT_EQ(chown((dir / name).c_str(), nobody()->pw_uid, 0), 0);
      }
      const struct stat before = stat_of(dir / name);
      // The open descriptor does two things. It stands for someone who opened the old file
      // earlier, and it keeps the old inode in use, so its number can't be given to the new file
      // and make the inode comparison fail by chance.
      const int held = open((dir / name).c_str(), O_RDONLY);  // opened beforehand
      ASSERT_GE(held, 0);
      RunOptions options;
      // Set explicitly so that the expected permissions don't depend on the umask the tests are
      // started with.
      options.umask = 022;
      const RunResult result = piece ? lensplit({"B"}, options) : tarvok({"c.tvk"}, options);
      EXPECT_EQ(result.status, 0) << c.what;
      EXPECT_EQ(testing_support::read_file(dir / name), member) << c.what << name;
      const struct stat after = stat_of(dir / name);
      EXPECT_NE(after.st_ino, before.st_ino) << c.what << name;
      // The new file belongs to whoever ran the program, even where the old one was another
      // user's.
      EXPECT_EQ(after.st_uid, geteuid()) << c.what << name;
      EXPECT_EQ(fs::status(dir / name).permissions(), c.expected) << c.what << name;
      std::array<char, 64> seen{};
      // The buffer is larger than both contents, so the count tells them apart: 20 bytes is the
      // old text, while a file rewritten in place would give the member's 32.
      EXPECT_EQ(pread(held, seen.data(), seen.size(), 0), static_cast<ssize_t>(old.size()))
          << c.what << name;
      EXPECT_EQ(Bytes(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(old.size())), old);
      close(held);
      // No temporary file is left beside it.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4)
          << c.what << name;
      fs::remove_all(dir.path());
      fs::create_directory(dir.path());
    }
  }
}

// Where no file can be made beside the name, this user's own file is
// written in place, another user's is refused, and a container whose member
// takes its name is read into memory first.
TEST_F(Faults, InADirectoryWeCannotWriteOnlyOurOwnFilesAreWrittenInPlace) {
  if (geteuid() != 0 || nobody() == nullptr) GTEST_SKIP() << "needs root and the user 'nobody'";
  // The child runs as another user, who might not be able to enter the build tree.
  use_copies_anyone_can_run();
  const uid_t user = nobody()->pw_uid;
  const Bytes mine = pattern(32, 62);
  const Bytes theirs = pattern(16, 63);
  const Bytes next = pattern(48, 64);
  // c.tvk belongs to the user and holds a member of its own name.
  const Bytes container = pack({{"MINE", mine}, {"c.tvk", theirs}, {"NEXT", next}});
  testing_support::write_file(dir / "c.tvk", container);
  testing_support::write_file(dir / "MINE", testing_support::bytes_of("old"));
  testing_support::write_file(dir / "NEXT", testing_support::bytes_of("root's"));
  testing_support::write_file(dir / "B.dat", mine);
  testing_support::write_file(dir / "B.len", index_of({16, 32}));
  testing_support::write_file(dir / "B.000", testing_support::bytes_of("old"));
  testing_support::write_file(dir / "B.001", testing_support::bytes_of("root's"));
  // These three go to the user who runs the programs; NEXT and B.001 stay with root and must be
  // refused.
  for (const char* own : {"c.tvk", "MINE", "B.000"}) {
    ASSERT_EQ(chown((dir / own).c_str(), user, 0), 0);
  }
  const struct stat mine_before = stat_of(dir / "MINE");
  // Root owns the directory and others may not write to it, so the user can neither create a
  // temporary file there nor rename one into place.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
  RunOptions options;
  options.user = user;
  RunResult result = tarvok({"c.tvk"}, options);
  if (result.status == 126) GTEST_SKIP() << "cannot switch to the unprivileged user";
  // The name line is printed before the output is opened, so the refused NEXT still has one. The
  // error quotes the 13-byte window: four letters and nine NUL bytes.
  EXPECT_EQ(result.out, name_line("MINE") + name_line("c.tvk") + name_line("NEXT") +
                            "catch Cannot open or create file 'NEXT" + std::string(9, '\0') +
                            "'\n");
  EXPECT_EQ(testing_support::read_file(dir / "MINE"), mine);
  // The same inode shows that MINE was rewritten in place, where the writable directory of the
  // test before gave a new one.
  EXPECT_EQ(stat_of(dir / "MINE").st_ino, mine_before.st_ino);
  // By now the container is just its own 16-byte member, yet tarvok still got as far as NEXT, so
  // what it needed had been read before the overwrite.
  EXPECT_EQ(testing_support::read_file(dir / "c.tvk"), theirs);
  EXPECT_EQ(testing_support::read_file(dir / "NEXT"), testing_support::bytes_of("root's"));

  result = lensplit({"B"}, options);
  // B.000 is the user's own and is rewritten; B.001 is root's, and the refusal ends the split
  // there.
  EXPECT_EQ(result.out, "file size = 32\nB.000 size=  16\nopen error\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), Bytes(mine.begin(), mine.begin() + 16));
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), testing_support::bytes_of("root's"));
}

}  // namespace

namespace {

// In place, our own file of any size becomes exactly the new bytes (1 and
// 5 bytes are shorter than any member, 100 longer), and another user's file
// is refused even where anyone may write it.
TEST_F(Faults, TakingOverInPlaceLeavesExactlyTheNewBytes) {
  if (geteuid() != 0 || nobody() == nullptr) GTEST_SKIP() << "needs root and the user 'nobody'";
  use_copies_anyone_can_run();
  const uid_t user = nobody()->pw_uid;
  const Bytes data = pattern(64, 65);
  // The i-th run of 16 bytes: part(2) is bytes 32 to 47. Members and pieces are cut alike, so one
  // expected value serves for both programs.
  const auto part = [&](int i) { return Bytes(data.begin() + 16 * i, data.begin() + 16 * (i + 1)); };
  testing_support::write_file(dir / "c.tvk",
                              pack({{"ONE", part(0)}, {"FIVE", part(1)}, {"LONG", part(2)}, {"THEIRS", part(3)}}));
  testing_support::write_file(dir / "B.dat", data);
  testing_support::write_file(dir / "B.len", index_of({16, 32, 48, 64}));
  // The order matters to the checks at the end: the first three names are tarvok's outputs and the
  // next three lensplit's, so entry i and entry i + 3 must both hold part(i).
  const std::vector<std::pair<std::string, std::size_t>> own = {
      {"ONE", 1}, {"FIVE", 5}, {"LONG", 100}, {"B.000", 1}, {"B.001", 5}, {"B.002", 100}};
  for (const auto& [name, size] : own) {
    // Each new content is 16 bytes, so the old sizes 1 and 5 have to grow and 100 has to be cut;
    // otherwise 84 old bytes would stay at the end.
    testing_support::write_file(dir / name, pattern(size, 66));
    ASSERT_EQ(chown((dir / name).c_str(), user, 0), 0);
  }
  for (const char* theirs : {"THEIRS", "B.003"}) {
    testing_support::write_file(dir / theirs, testing_support::bytes_of("root's"));
    // Mode 0666 lets the system grant the write to anyone, so the refusal has to come from the
    // program's own look at who owns the file.
    fs::permissions(dir / theirs, fs::perms(0666));
  }
  ASSERT_EQ(chown((dir / "c.tvk").c_str(), user, 0), 0);
  // Keeps the user from creating files in root's directory, which leaves writing in place as the
  // one way to put out a member or a piece.
  fs::permissions(dir.path(), fs::perms(0755));
  RunOptions options;
  options.user = user;
  RunResult result = tarvok({"c.tvk"}, options);
  if (result.status == 126) GTEST_SKIP() << "cannot switch to the unprivileged user";
  // THEIRS has six letters, so seven NUL bytes fill the 13-byte window.
  EXPECT_EQ(result.out, name_line("ONE") + name_line("FIVE") + name_line("LONG") + name_line("THEIRS") +
                            "catch Cannot open or create file 'THEIRS" + std::string(7, '\0') + "'\n");
  result = lensplit({"B"}, options);
  EXPECT_EQ(result.out, "file size = 64\nB.000 size=  16\nB.001 size=  16\nB.002 size=  16\nopen error\n");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(testing_support::read_file(dir / own[static_cast<std::size_t>(i)].first), part(i));
    EXPECT_EQ(testing_support::read_file(dir / own[static_cast<std::size_t>(i) + 3].first), part(i));
  }
  for (const char* theirs : {"THEIRS", "B.003"}) {
    EXPECT_EQ(testing_support::read_file(dir / theirs), testing_support::bytes_of("root's")) << theirs;
    // Contents alone would not show a file that was swapped for an equal one of the user's; the
    // owner must still be root.
    EXPECT_EQ(stat_of(dir / theirs).st_uid, 0U) << theirs;
  }
}

// vok's -C into a directory the user may not search is refused before
// anything is read or written.
TEST_F(Faults, ADirectoryWithoutSearchPermissionIsRefused) {
  if (geteuid() != 0 || nobody() == nullptr) GTEST_SKIP() << "needs root and the user 'nobody'";
  use_copies_anyone_can_run();
  testing_support::write_file(dir / "c.tvk", pack({{"A", pattern(16, 67)}}));
  // The container is readable by everyone, so the error can't come from it and must concern the
  // directory.
  fs::permissions(dir / "c.tvk", fs::perms(0644));
  fs::create_directory(dir / "shut");
  // The user owns the directory, so the owner bits of the mode set below are the ones that apply.
  // Without the execute bit, entering it fails although listing it is allowed.
  ASSERT_EQ(chown((dir / "shut").c_str(), nobody()->pw_uid, 0), 0);
  fs::permissions(dir / "shut", fs::perms(0600));  // readable, not searchable
  fs::permissions(dir.path(), fs::perms(0755));
  RunOptions options;
  options.user = nobody()->pw_uid;
  // Set here because vok is started directly and not through the fixture's helpers, which would
  // fill in the working directory; "shut" and "c.tvk" are relative to it.
  options.cwd = dir.path();
  // One command that writes and one that compares: both have to fail on the directory itself, with
  // the same message and status 2.
  for (const char* command : {"extract", "diff"}) {
    SCOPED_TRACE(command);
    const RunResult result = testing_support::run_program(vok_binary, {command, "-C", "shut", "c.tvk"}, options);
    if (result.status == 126) GTEST_SKIP() << "cannot switch to the unprivileged user";
    EXPECT_EQ(result.err, "vok: shut: Permission denied\n");
    EXPECT_EQ(result.status, 2);
  }
  fs::permissions(dir / "shut", fs::perms(0700));
  EXPECT_TRUE(fs::is_empty(dir / "shut"));
}

TEST_F(Faults, APieceIsNeverWrittenOverTheOpenSplitIndex) {
  if (geteuid() != 0 || nobody() == nullptr) GTEST_SKIP() << "needs root and the user 'nobody'";
  use_copies_anyone_can_run();
  const uid_t user = nobody()->pw_uid;
  // B.len is a link to the user's own B.001, left by an earlier run, in a
  // directory the user cannot write: B.001 could only be written in place.
  std::vector<std::uint32_t> ends;
  // A long index, so that entries may still be waiting to be read when the second piece's turn
  // comes; overwriting B.001 then would change the ends of later pieces.
  for (std::uint32_t i = 1; i <= 2000; ++i) ends.push_back(i);
  const Bytes index = index_of(ends);
  testing_support::write_file(dir / "B.dat", pattern(2000, 65));
  testing_support::write_file(dir / "B.001", index);
  testing_support::write_file(dir / "B.000", testing_support::bytes_of("old"));
  // Opening B.len now opens B.001, so the index and the second piece are one file under two names.
  fs::create_symlink("B.001", dir / "B.len");
  // Both are the user's own, so ownership gives no reason to refuse B.001. B.000 is rewritten in
  // place, which shows that the refusal concerns just the file in use as the index.
  for (const char* own : {"B.000", "B.001"}) ASSERT_EQ(chown((dir / own).c_str(), user, 0), 0);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
  RunOptions options;
  options.user = user;
  const RunResult result = lensplit({"B"}, options);
  if (result.status == 126) GTEST_SKIP() << "cannot switch to the unprivileged user";
  // One piece of one byte comes out, and the run ends at B.001 instead of writing over the index.
  EXPECT_EQ(result.out, "file size = 2000\nB.000 size=   1\nopen error\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), index);
}

TEST_F(Faults, ASelfOverwriteInPlaceKeepsOnlyWhatIsStillToBeRead) {
  if (geteuid() != 0 || nobody() == nullptr) GTEST_SKIP() << "needs root and the user 'nobody'";
  use_copies_anyone_can_run();
  const uid_t user = nobody()->pw_uid;
  // A 200 MiB container of the user's own, in a directory the user cannot
  // write, whose first member takes its name; a member follows.
  constexpr std::uint32_t kBig = 200U << 20;
  const Bytes tail = pattern(112, 66);
  // The header: 32 slots of 16 bytes, all zero until put_slot fills the first three. Member data
  // starts right after it, at byte 512.
  Bytes container(512, 0);
  // Fills one slot: a start offset counted in 16-byte units from the end of the header, high byte
  // first, then the name from byte 4. For NEXT the offset is 209715200 / 16 = 13107200, or
  // 0x00C80000, stored as 00 C8 00 00.
  const auto put_slot = [&](std::size_t slot, std::uint32_t paragraphs, const char* name) {
    for (int i = 0; i < 4; ++i) {
      container[16 * slot + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(paragraphs >> (8 * (3 - i)));
    }
    // The terminator isn't copied; the bytes after the name are zero already.
    std::memcpy(&container[16 * slot + 4], name, std::strlen(name));
  };
  put_slot(0, 0, "c.tvk");
  put_slot(1, kBig / 16, "NEXT");
  // The nameless slot marks where NEXT ends. The 112 bytes of NEXT are seven whole units, so the
  // end can be written exactly.
  put_slot(2, (kBig + 112) / 16, "");
  testing_support::write_file(dir / "c.tvk", container);
  {
    // The big member's bytes are a hole; NEXT's follow it.
    const int fd = open((dir / "c.tvk").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing this far past the header leaves a gap that reads as zeros, so on file systems with
    // sparse files the 200 MiB member takes up hardly any disk space.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), 512 + kBig), static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  // The user can't create files in this directory, so NEXT has to exist beforehand and belong to
  // the user to be written at all.
  testing_support::write_file(dir / "NEXT", Bytes{});
  for (const char* own : {"c.tvk", "NEXT"}) ASSERT_EQ(chown((dir / own).c_str(), user, 0), 0);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
  RunOptions options;
  options.user = user;
  const RunResult result = tarvok({"c.tvk"}, options);
  if (result.status == 126) GTEST_SKIP() << "cannot switch to the unprivileged user";
  // NEXT is extracted although the container it comes from was overwritten one step earlier.
  EXPECT_EQ(result.out, name_line("c.tvk") + name_line("NEXT"));
  // The file shrinks from 512 + 209715200 + 112 bytes to the first member alone, so header and
  // tail must be cut off.
  EXPECT_EQ(fs::file_size(dir / "c.tvk"), kBig);
  EXPECT_EQ(testing_support::read_file(dir / "NEXT"), tail);
  // The limit is 64 MiB, less than a third of the big member. Reading the whole container into
  // memory before overwriting it would go well past that; keeping what follows the big member
  // would not.
  EXPECT_LT(result.peak_rss_kib, 64 * 1024);
}

TEST_F(Faults, TemporaryNamesFitBesideTheLongestNames) {
  // A base of 250 bytes gives pieces of 254-byte names; replacing them
  // needs a temporary name that still fits.
  const std::string base(250, 'b');
  // Many file systems allow 255 bytes in a name, so a temporary name made by adding ".tmp" to a
  // 254-byte piece name would be too long.
  testing_support::write_file(dir / (base + ".dat"), pattern(32, 67));
  testing_support::write_file(dir / (base + ".len"), index_of({16, 32}));
  const std::string expected = "file size = 32\n" + base + ".000 size=  16\n" + base +
                               ".001 size=  16\n";
  // The first run creates the pieces and the second replaces them, so both ways of putting a file
  // in place meet the long names.
  for (int run = 0; run < 2; ++run) {
    const RunResult result = lensplit({base});
    EXPECT_EQ(result.out, expected) << run;
    EXPECT_EQ(result.status, 0) << run;
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

}  // namespace
