// vok add, delete and rename: a container rewritten in place gives what
// vok pack gives of the same files, keeps its permission bits, and is left
// as it was whenever the edit is refused, fails or is stopped.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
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

}  // namespace
}  // namespace vok_e2e
