// vok add, delete and rename: a container rewritten in place gives what
// vok pack gives of the same files, keeps its permission bits, and is left
// as it was whenever the edit is refused, fails or is stopped.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "copy_fault_shim.hpp"
#include "vok_fixture.hpp"

namespace vok_e2e {
namespace {

// Starts each test with a container c.tvk that holds a (16 bytes) and b (32 bytes), while c stays
// outside it for the tests to add. The expected result of an edit is not written out as bytes:
// packed() has vok pack build it from files in the same directory, so an edited container must
// equal a freshly packed one byte for byte.
class VokEdit : public Vok {
 protected:
  void SetUp() override {
    write("a", pattern(16, 1));
    write("b", pattern(32, 2));
    write("c", pattern(48, 3));
    ASSERT_EQ(vok({"pack", "-o", "c.tvk", "a", "b"}).status, 0);
    // Edits must keep this mode. 0640 is set by hand after the packing, so that a rewrite which
    // gave the container another mode would show.
    fs::permissions(dir / "c.tvk", fs::perms(0640));
  }

  // What vok pack makes of `files`, in this order.
  Bytes packed(const std::vector<std::string>& files) {
    // The files must exist under their members' names when this is called, since they are read
    // now. After a rename the test therefore first writes a file with the new name and the same
    // bytes.
    std::vector<std::string> args = {"pack", "-o", "expected.tvk"};
    args.insert(args.end(), files.begin(), files.end());
    // EXPECT and not ASSERT, because ASSERT can stand only in a function that returns void.
    EXPECT_EQ(vok(args).status, 0);
    Bytes bytes = read("expected.tvk");
    fs::remove(dir / "expected.tvk");
    return bytes;
  }

  [[nodiscard]] fs::perms mode() const { return fs::status(dir / "c.tvk").permissions(); }

  // No temporary file beside the container.
  void expect_no_temporaries() {
    // Looks at the top level alone, where the container lies; it does not go into subdirectories.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
};

// Takes one container through add, rename and delete in turn, each step starting from the result
// of the one before, and compares it with a fresh pack after each.
TEST_F(VokEdit, EditsGiveWhatPackGivesAndKeepThePermissionBits) {
  write("B", pattern(64, 4));
  RunResult result = vok({"add", "-v", "c.tvk", "B", "c"});
  EXPECT_EQ(result.status, 0) << result.err;
  // With -v the names go to standard error, as they do for delete below.
  EXPECT_EQ(result.err, "B\nc\n");
  // B takes b's slot (names ignore case); c goes after the last member.
  EXPECT_EQ(read("c.tvk"), packed({"a", "B", "c"}));
  EXPECT_EQ(mode(), fs::perms(0640));

  result = vok({"rename", "c.tvk", "c", "d"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The bytes are those of c, so the container with c renamed to d must equal a pack of a, B and
  // d.
  write("d", pattern(48, 3));
  EXPECT_EQ(read("c.tvk"), packed({"a", "B", "d"}));

  result = vok({"delete", "-v", "c.tvk", "a", "d"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "a\nd\n");
  EXPECT_EQ(read("c.tvk"), packed({"B"}));
  EXPECT_EQ(mode(), fs::perms(0640));
  EXPECT_EQ(vok({"check", "--strict", "c.tvk"}).status, 0);

  // A directory is walked as pack walks it; --wildcards selects by pattern.
  fs::create_directory(dir / "tree");
  write("tree/t1", pattern(16, 5));
  write("tree/t2", pattern(16, 6));
  // tree brings in t1 and t2, and the pattern then takes out both. The container must be back to B
  // alone, whatever order the walk took.
  EXPECT_EQ(vok({"add", "c.tvk", "tree"}).status, 0);
  EXPECT_EQ(vok({"delete", "--wildcards", "c.tvk", "t*"}).status, 0);
  EXPECT_EQ(read("c.tvk"), packed({"B"}));
  expect_no_temporaries();
}

// The README's example.
TEST_F(VokEdit, TheReadmeExampleEditsInPlace) {
  write("NEW.TXT", pattern(16, 6));
  const RunResult added = vok({"add", "-v", "c.tvk", "NEW.TXT"});
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(added.err, "NEW.TXT\n");
  EXPECT_EQ(vok({"rename", "c.tvk", "NEW.TXT", "OLD.TXT"}).status, 0);
  EXPECT_EQ(vok({"delete", "c.tvk", "OLD.TXT"}).status, 0);
  EXPECT_EQ(read("c.tvk"), packed({"a", "b"}));
}

// Each row is refused for its own reason, and afterwards both containers must hold the bytes read
// before the loop. As no row changes anything, the rows do not depend on their order.
TEST_F(VokEdit, WhatIsRefusedLeavesTheContainerAsItWas) {
  write("thirteen_byte", pattern(16, 7));
  write("odd", pattern(17, 8));
  fs::create_symlink("c.tvk", dir / "link.tvk");
  fs::create_hard_link(dir / "b", dir / "b2");
  write("two.tvk", read("c.tvk"));
  // A second name for two.tvk: an edit that put a new file in its place would part the two names,
  // so it must be refused.
  fs::create_hard_link(dir / "two.tvk", dir / "two-again.tvk");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // thirteen_byte has 13 bytes, one over the limit, and odd has 17, one over a paragraph; both are
  // reported in one run before the count. Renaming a to B fails because names ignore case and b is
  // there. Wrong use and a container that may not be replaced give 2, the other rows 1.
  const std::vector<Row> rows = {
      {{"add", "missing.tvk", "a"}, 1, "vok: missing.tvk: No such file or directory\n"},
      {{"add", "link.tvk", "c"}, 2, "vok: link.tvk: not a regular file; not replaced\n"},
      {{"delete", "two.tvk", "a"}, 2, "vok: two.tvk: has other hard links; not replaced\n"},
      {{"add", "c.tvk", "thirteen_byte", "odd"}, 1,
       "vok: thirteen_byte: its name thirteen_byte is longer than 12 bytes\n"
       "vok: odd: its size, 17 bytes, is not a whole number of 16-byte paragraphs (--pad pads it)\n"
       "vok: 2 files refused; nothing written\n"},
      {{"delete", "c.tvk", "a", "zz"}, 1, "vok: c.tvk: zz: no such member\n"},
      {{"delete", "c.tvk", "--index=5"}, 1, "vok: c.tvk: index 5: no such member\n"},
      {{"delete", "c.tvk"}, 2, "vok: no member named\nTry 'vok delete --help' for more information.\n"},
      {{"rename", "c.tvk", "zz", "y"}, 1, "vok: c.tvk: zz: no such member\n"},
      {{"rename", "c.tvk", "a", "B"}, 1, "vok: c.tvk: B: a member has this name already (b)\n"},
      {{"rename", "c.tvk", "a", "a:b"}, 1,
       "vok: a:b: tarvok refuses this name (it is . or .., or holds /, \\ or :)\n"},
      {{"rename", "c.tvk", "a"}, 2,
       "vok: a container, an old and a new name are needed\nTry 'vok rename --help' for more information.\n"},
  };
  const Bytes before = read("c.tvk");
  const Bytes two = read("two.tvk");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front() + " " + row.args.at(1));
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(read("c.tvk"), before);
    EXPECT_EQ(read("two.tvk"), two);
    // Comparing bytes would not show a link replaced by an equal regular file, so the link itself
    // is checked.
    EXPECT_TRUE(fs::is_symlink(dir / "link.tvk"));
    expect_no_temporaries();
  }
}

TEST_F(VokEdit, AContainerWithErrorsIsEditedOnlyWithForce) {
  // Two members of one name: vok check calls it an error.
  write("dup.tvk", pack({{"x", pattern(16, 1)}, {"x", pattern(16, 2)}}));
  RunResult result = vok({"delete", "dup.tvk", "x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "vok: dup.tvk: slot 1: error: x: slot 0 has this name too; this member replaces it "
            "(duplicate-name); --force edits it anyway\n");
  EXPECT_EQ(read("dup.tvk"), pack({{"x", pattern(16, 1)}, {"x", pattern(16, 2)}}));
  // Every member of the name goes: tarvok then leaves none.
  result = vok({"delete", "--force", "dup.tvk", "x"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Deleting the last members leaves a container that can still be listed and is empty, not a
  // missing file.
  EXPECT_EQ(vok({"list", "dup.tvk"}).out, "");
  // With --force, add replaces the one tarvok leaves: the last.
  write("dup.tvk", pack({{"x", pattern(16, 1)}, {"x", pattern(16, 2)}}));
  write("x", pattern(16, 9));
  EXPECT_EQ(vok({"add", "--force", "dup.tvk", "x"}).status, 0);
  // Slot 0 keeps its old bytes and slot 1 gets the new ones: one member is replaced where it
  // stands, and the duplicate remains.
  EXPECT_EQ(read("dup.tvk"), pack({{"x", pattern(16, 1)}, {"x", pattern(16, 9)}}));
}

// The signal arrives while big is being copied into the rewritten container. The original must
// keep its bytes, so the same `before` serves the three rounds.
TEST_F(VokEdit, AStopDuringTheRewriteLeavesTheContainerAndNoTemporary) {
  write("big", pattern(1 << 20, 5));
  const Bytes before = read("c.tvk");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    RunOptions options;
    options.timeout = std::chrono::seconds(30);
    const fs::path began = dir.path().parent_path() / (dir.path().filename().string() + ".began");
    // 512 lies above the sizes of a and b, 16 and 32 bytes, and below big's 1 MiB, so big's copy
    // is the one that is slowed.
    testing_support::signal_when_slow_copy_begins(options, 512, began, signal_number);  // big's copy
    const RunResult result = vok({"add", "c.tvk", "big"}, options);
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(read("c.tvk"), before);
    expect_no_temporaries();
    fs::remove(began);
  }
}

// Every command that replaces a file holds a lock on it for the whole edit:
// with the lock held elsewhere, each is refused at once and changes nothing.
// -v names each member renamed, by its new name, on standard error.
TEST_F(VokEdit, RenameNamesWhatItRenamesWithVerbose) {
  const RunResult result = vok({"rename", "-v", "c.tvk", "a", "z"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "z\n");
  EXPECT_EQ(vok({"list", "c.tvk"}).out, "0 512 16 z\n1 528 32 b\n");
}

TEST_F(VokEdit, AnotherEditsLockRefusesEveryReplacement) {
  write("B.dat", bytes_of("old blob"));
  write("B.len", bytes_of("old index"));
  struct Row {
    std::vector<std::string> args;
    std::string locked;
  };
  const std::vector<Row> rows = {{{"add", "c.tvk", "c"}, "c.tvk"},
                                 {{"delete", "c.tvk", "a"}, "c.tvk"},
                                 {{"rename", "c.tvk", "a", "z"}, "c.tvk"},
                                 {{"pack", "--force", "-o", "c.tvk", "c"}, "c.tvk"},
                                 {{"blob", "pack", "--force", "B", "c"}, "B.dat"}};
  for (const Row& row : rows) {
    const Bytes before = read(row.locked);
    const int held = ::open((dir / row.locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult result = vok(row.args);
    ::close(held);
    EXPECT_EQ(result.status, 1) << row.args[0];
    EXPECT_EQ(result.err, "vok: " + row.locked + ": another edit holds it\n") << row.args[0];
    EXPECT_EQ(read(row.locked), before) << row.args[0];
    expect_no_temporaries();
  }
}

// Two adds at once: one waits for neither, and no edit that said it
// succeeded is lost.
TEST_F(VokEdit, TwoEditsAtOnceLoseNeither) {
  std::vector<std::string> files;
  for (int i = 0; i < 60; ++i) {
    files.push_back("f" + std::to_string(i));
    write(files.back(), pattern(256 * 1024, static_cast<unsigned>(i)));
  }
  write("X", pattern(16, 70));
  write("Y", pattern(16, 71));
  int refused = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> args = {"pack", "--force", "-q", "-o", "c.tvk"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(vok(args).status, 0);
    RunResult second;
    RunOptions options;
    options.while_running = [&] { second = vok({"add", "c.tvk", "Y"}); };
    const RunResult first = vok({"add", "c.tvk", "X"}, options);
    const std::string listed = vok({"list", "c.tvk"}).out;
    for (const auto& [result, name] : {std::pair{first, "X"}, std::pair{second, "Y"}}) {
      if (result.status == 0) {
        EXPECT_NE(listed.find(std::string(" ") + name + "\n"), std::string::npos) << "round " << round << ": " << name;
      } else {
        ++refused;
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err == "vok: c.tvk: another edit holds it\n" ||
                    result.err == "vok: c.tvk: changed while it was edited; not replaced\n")
            << result.err;
      }
    }
    expect_no_temporaries();
  }
  std::printf("two edits at once: %d of 20 rounds had one refused\n", refused);
}

// The container replaced by another program after it was read: the edit
// does not rename over what it did not read.
TEST_F(VokEdit, AContainerReplacedWhileEditedIsNotReplaced) {
  write("other.tvk", pack({{"o", pattern(16, 8)}}));
  const Bytes other = read("other.tvk");
  RunOptions options;
  testing_support::inject(options, "swap");
  options.environment.emplace_back("TARVOK_TEST_SHIM_FILE", (dir / "other.tvk").string());
  options.environment.emplace_back("TARVOK_TEST_SHIM_TARGET", (dir / "c.tvk").string());
  const RunResult result = vok({"add", "c.tvk", "c"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vok: c.tvk: changed while it was edited; not replaced\n");
  EXPECT_EQ(read("c.tvk"), other);
  expect_no_temporaries();
}

// As root, another user's container keeps its owner, group, mode with its
// set-ID bits, and its extended attributes.
TEST_F(VokEdit, TheOwnerModeAndAttributesAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const unsigned nobody = 65534;
  ASSERT_EQ(::chown((dir / "c.tvk").c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chmod((dir / "c.tvk").c_str(), 06640), 0);
  const bool attributes = ::setxattr((dir / "c.tvk").c_str(), "user.note", "kept", 4, 0) == 0;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "c.tvk", "c"}, {"rename", "c.tvk", "c", "d"}, {"delete", "c.tvk", "d"}}) {
    const RunResult result = vok(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "c.tvk").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody) << args[0];
    EXPECT_EQ(info.st_gid, nobody) << args[0];
    EXPECT_EQ(info.st_mode & 07777, 06640U) << args[0];
    if (attributes) {
      std::array<char, 16> value{};
      EXPECT_EQ(::getxattr((dir / "c.tvk").c_str(), "user.note", value.data(), value.size()), 4) << args[0];
      EXPECT_EQ(std::string(value.data(), 4), "kept");
    }
  }
}

// Bytes after the last member, which the new container would not hold:
// an edit refuses to lose them unless forced.
TEST_F(VokEdit, BytesAfterTheLastMemberAreLostOnlyWithForce) {
  Bytes bytes = read("c.tvk");
  const Bytes note = bytes_of("a note\n");
  bytes.insert(bytes.end(), note.begin(), note.end());
  write("c.tvk", bytes);
  RunResult result = vok({"add", "c.tvk", "c"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "vok: c.tvk: 7 bytes after the last member are part of no member and would be lost; --force edits it anyway\n");
  EXPECT_EQ(read("c.tvk"), bytes);
  result = vok({"add", "--force", "c.tvk", "c"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read("c.tvk"), packed({"a", "b", "c"}));
}

// The container being written is never one of its own inputs, by any name.
TEST_F(VokEdit, TheOutputIsNeverItsOwnInput) {
  fs::create_directory(dir / "t");
  write("t/a", pattern(16, 1));
  ASSERT_EQ(vok({"pack", "-o", "t/out.tvk", "t"}).status, 0);
  RunResult result = vok({"pack", "--force", "-o", "t/out.tvk", "t"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "vok: t/out.tvk: the container being written; skipped\n");
  EXPECT_EQ(vok({"list", "t/out.tvk"}).out, "0 512 16 a\n");
  fs::create_hard_link(dir / "t" / "out.tvk", dir / "alias");
  result = vok({"add", "alias", "t"});
  EXPECT_EQ(result.status, 2);  // a file of two links: refused as before
  fs::remove(dir / "alias");
  result = vok({"add", "t/out.tvk", "t"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "vok: t/out.tvk: the container being written; skipped\n");
  EXPECT_EQ(vok({"list", "t/out.tvk"}).out, "0 512 16 a\n");
}

// Killed at random moments, an edit, a pack over a container or a blob
// pack leaves the old files or the new ones, and a temporary only where the
// kill fell between the two calls that name a new file.
TEST_F(VokEdit, AKillLeavesTheOldOrTheNewAndNoTemporary) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back("f" + std::to_string(i));
    write(files.back(), pattern(128 * 1024, static_cast<unsigned>(i)));
  }
  std::vector<std::string> packing = {"pack", "--force", "-q", "-o", "c.tvk"};
  packing.insert(packing.end(), files.begin(), files.end());
  ASSERT_EQ(vok(packing).status, 0);
  std::vector<std::string> blob = {"blob", "pack", "--force", "B"};
  blob.insert(blob.end(), files.begin(), files.end());
  ASSERT_EQ(vok(blob).status, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"add", "c.tvk", "c"}, {"delete", "c.tvk", "f3"}, {"rename", "c.tvk", "f3", "g3"}, packing, blob};
  std::mt19937 random(40);
  const std::map<std::string, Bytes> before = testing_support::snapshot(dir.path());
  const auto restore = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (!before.contains(entry.path().filename().string())) fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : before) write(name, bytes);
  };
  for (const std::vector<std::string>& command : commands) {
    // What the command leaves when it is not stopped.
    const RunResult done = vok(command);
    ASSERT_EQ(done.status, 0) << done.err;
    const std::map<std::string, Bytes> after = testing_support::snapshot(dir.path());
    for (const int signal_number : {SIGKILL, SIGTERM}) {
      int in_window = 0;
      for (int round = 0; round < 30; ++round) {
        restore();
        RunOptions options;
        const auto delay = std::chrono::microseconds(random() % 20000);
        options.while_running_with_pid = [delay, signal_number](long pid) {
          std::this_thread::sleep_for(delay);
          (void)::kill(static_cast<pid_t>(pid), signal_number);
        };
        (void)vok(command, options);
        std::map<std::string, Bytes> left = testing_support::snapshot(dir.path());
        bool temporary = false;
        for (auto it = left.begin(); it != left.end();) {
          if (it->first.ends_with(".tmp")) {
            temporary = true;
            fs::remove(dir / it->first);
            it = left.erase(it);
          } else {
            ++it;
          }
        }
        in_window += temporary ? 1 : 0;
        // Each file is as it was or as the command leaves it: the pair of a
        // blob as one.
        for (const auto& [name, bytes] : left) {
          const bool old = before.contains(name) && before.at(name) == bytes;
          const bool made = after.contains(name) && after.at(name) == bytes;
          EXPECT_TRUE(old || made) << command[0] << " round " << round << ": " << name;
        }
        if (command == blob) {
          const bool old_pair = left.at("B.dat") == before.at("B.dat") && left.at("B.len") == before.at("B.len");
          const bool new_pair = left.at("B.dat") == after.at("B.dat") && left.at("B.len") == after.at("B.len");
          EXPECT_TRUE(old_pair || new_pair) << "blob pack round " << round;
        }
      }
      std::printf("%s, signal %d: %d of 30 kills left the temporary of the naming window\n", command[0].c_str(),
                  signal_number, in_window);
      EXPECT_LE(in_window, 3) << command[0];
    }
    restore();
  }
}

}  // namespace
}  // namespace vok_e2e
