// vok's contract with scripts, on POSIX systems: standard output checked to
// the last byte, outputs that never destroy what is in their way, standard
// input read from where it stands, extraction that goes on past a member it
// cannot write, and no temporary file left by a signal or a failure.

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "copy_fault_shim.hpp"
#include "vok_fixture.hpp"

namespace vok_e2e {
namespace {

// The names in `dir` that end in ".tmp".
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  // The walk goes into subdirectories, so a temporary left under out/ counts as much as one beside
  // the inputs. The names come back without their directories, which is enough for the tests,
  // since they ask whether the list is empty.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

// Adds shell() to the Vok fixture for the tests that need a redirection such as "> full" or
// "2>&1", or that start vok through exec. Tests that need neither call vok() with an argument
// list, which spares them the shell's quoting.
class VokContract : public Vok {
 protected:
  // Runs `command` through the shell in the test's directory, with vok as
  // "$VOK".
  RunResult shell(const std::string& command, RunOptions options = {}) {
    // `options` is a copy, so neither this default nor the added variable reaches the caller's
    // object, and one RunOptions can serve several runs. A directory the caller has set is kept.
    if (options.cwd.empty()) options.cwd = dir.path();
    // The path travels in the environment and not in the command text, so a command that writes
    // "$VOK" in quotes still works when the path holds spaces.
    options.environment.emplace_back("VOK", VOK_BINARY);
    return testing_support::run_program("/bin/sh", {"-c", command}, options);
  }
};

// Puts each kind of obstacle at each of three output names, without and with --force: 6 x 2 x 3 =
// 36 runs as root, 30 otherwise. A run must end with status 2, print one message that names the
// obstructed file, and leave the obstacle's type as it was with no temporary beside it.
TEST_F(VokContract, OutputsInTheWayAreNeverReplaced) {
  write("in", pattern(16, 1));
  struct Case {
    const char* what;
    // Makes the obstacle at the path it is given. The result is void because ASSERT_EQ, used in
    // two of these functions, can stand only in a function that returns nothing.
    std::function<void(const fs::path&)> make;
    std::string message;  // with or without --force
    bool needs_root = false;
  };
  const std::vector<Case> cases = {
      {"a symbolic link", [](const fs::path& at) { fs::create_symlink("in", at); },
       "not a regular file; not replaced"},
      {"a dangling link", [](const fs::path& at) { fs::create_symlink("nowhere", at); },
       "not a regular file; not replaced"},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
       "not a regular file; not replaced"},
      {"a device node", [](const fs::path& at) { ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0); },
       "not a regular file; not replaced", true},
      {"a directory", [](const fs::path& at) { fs::create_directory(at); },
       "not a regular file; not replaced"},
      {"a hard-linked file",
       [](const fs::path& at) {
         // The file is made under a second name first, for example out.tvk.other, and then linked
         // to the output's name, so the output has a link count of 2. concat appends to the last
         // component without adding a separator.
         testing_support::write_file(fs::path(at).concat(".other"), bytes_of("linked"));
         fs::create_hard_link(fs::path(at).concat(".other"), at);
       },
       "has other hard links; not replaced"},
  };
  for (const Case& c : cases) {
    // Making a character device takes privilege, so without root this row is left out and the
    // others still run.
    if (c.needs_root && geteuid() != 0) continue;
    for (const bool force : {false, true}) {
      for (const std::string target : {"out.tvk", "B.dat", "B.len"}) {
        const fs::path at = dir / target;
        c.make(at);
        // symlink_status looks at the link and not at its target. With status, a dangling link
        // would read as not found, and a link replaced by a regular file would look the same as a
        // link to one.
        const auto before = fs::symlink_status(at).type();
        // blob pack is given the base name B and writes two files, B.dat and B.len. Blocking one
        // while the other name is free shows that an obstacle at either half stops the command.
        std::vector<std::string> args =
            target == "out.tvk" ? std::vector<std::string>{"pack", "-o", "out.tvk", "in"}
                                : std::vector<std::string>{"blob", "pack", "B", "in"};
        // The option comes after the operands, a place where it still counts as an option unless
        // POSIXLY_CORRECT is set.
        if (force) args.push_back("--force");
        const RunResult result = vok(args);
        const std::string what = std::string(c.what) + " at " + target + (force ? " --force" : "");
        EXPECT_EQ(result.status, 2) << what;
        EXPECT_EQ(result.err, "vok: " + target + ": " + c.message + "\n") << what;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_EQ(fs::symlink_status(at).type(), before) << what;
        EXPECT_TRUE(temporaries(dir.path()).empty()) << what;
        // Each round must start with the output's name free. remove_all deletes a directory as
        // well as a file, and for a symbolic link it removes the link and leaves "in" alone.
        fs::remove_all(at);
        // The second name exists just for the hard-link row; for the other rows fs::remove finds
        // nothing and returns false without an error.
        fs::remove(fs::path(at).concat(".other"));
      }
    }
  }
  // A regular file of one link: only with --force.
  write("out.tvk", bytes_of("old"));
  // The first run must leave the old bytes and suggest --force; the second, the same but for
  // --force, must put the new container in their place.
  RunResult result = vok({"pack", "-o", "out.tvk", "in"});
  EXPECT_EQ(result.err, "vok: out.tvk: exists; --force replaces it\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(read("out.tvk"), bytes_of("old"));
  result = vok({"pack", "--force", "-o", "out.tvk", "in"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read("out.tvk"), pack({{"in", pattern(16, 1)}}));
  // "-o -" is standard output.
  result = vok({"pack", "-o", "-", "in"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, text_of(pack({{"in", pattern(16, 1)}})));
  // A program that took "-" for an ordinary name would leave a file called that here.
  EXPECT_FALSE(fs::exists(dir / "-"));
}

// Runs each command against a standard output that fails in up to three ways: a full device (as
// root), a closed descriptor and a pipe without a reader. The commands differ in what they print,
// from listings and help to container bytes, but must fail alike: status 1, and the system's
// reason on standard error except for the lost reader.
TEST_F(VokContract, EveryDataOutputIsChecked) {
  // Each command has something to write: check a note (bytes after the
  // last member), blob check a note (a byte after the last entry).
  Bytes container = pack({{"A", pattern(16, 2)}});
  const Bytes trailing = pattern(32, 3);
  container.insert(container.end(), trailing.begin(), trailing.end());
  write("c.tvk", container);
  write("B.dat", pattern(16, 3));
  // The index is the 8 bytes LENSPLIT and then one 4-byte little-endian entry, 16 0 0 0, which is
  // 16, the size of B.dat. The fifth byte, the last 0, is too short to be an entry and gives blob
  // check its note.
  Bytes index = bytes_of("LENSPLIT");
  index.insert(index.end(), {16, 0, 0, 0, 0});
  write("B.len", index);
  write("in", pattern(16, 4));
  const std::vector<std::string> commands = {
      "list c.tvk",   "list --json c.tvk", "check c.tvk",       "blob list B", "blob check B",
      "extract -v -C out c.tvk", "--help", "list --help", "--version", "pack in",
      "cat c.tvk A",
  };
  const bool root = geteuid() == 0;
  if (root) {
    // On Linux a write to this node fails with "No space left on device", the text expected below.
    // It is made by mknod, hence the need for root.
    ASSERT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  }
  for (const std::string& command : commands) {
    // extract writes into out, so each command starts with an empty one and nothing left by the
    // command before can add a message.
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    if (root) {
      const RunResult result = shell("\"$VOK\" " + command + " > full");
      EXPECT_EQ(result.status, 1) << command;
      EXPECT_EQ(result.err, "vok: standard output: No space left on device\n") << command;
    }
    RunOptions closed;
    closed.close_stdout = true;
    // exec puts vok in the shell's own process, so the status is that of vok itself, and no shell
    // stays between it and the standard output the options set up.
    RunResult result = shell("exec \"$VOK\" " + command, closed);
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.err, "vok: standard output: Bad file descriptor\n") << command;
    // A reader that went away: failed, and nothing said.
    RunOptions gone;
    gone.broken_stdout = true;
    result = shell("exec \"$VOK\" " + command, gone);
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.err, "") << command;
  }
  // Without data to write, a closed standard output is no failure.
  RunOptions closed;
  closed.close_stdout = true;
  fs::remove_all(dir / "out");
  fs::create_directory(dir / "out");
  // This is the extract of the list above without -v. Without the names there is nothing to print,
  // so the closed descriptor must not matter, and the trailing bytes of the container must bring
  // no message either.
  const RunResult result = shell("exec \"$VOK\" extract -C out c.tvk", closed);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

// Limits the size of files vok may write to 1024 bytes and gives it 4096 bytes to store, so the
// write fails after the output has been begun. The message must carry the system's reason, and
// neither a partial output nor a temporary may stay.
TEST_F(VokContract, FilesThatFailToWriteNameTheReason) {
  write("in", pattern(4096, 5));
  RunOptions limited;
  limited.file_size_limit = 1024;
  RunResult result = vok({"pack", "-o", "out.tvk", "in"}, limited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vok: out.tvk: File too large\n");
  EXPECT_FALSE(fs::exists(dir / "out.tvk"));
  result = vok({"blob", "pack", "B", "in"}, limited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vok: B.dat: File too large\n");
  // The write of B.dat fails, and B.len must be missing too: an index without its blob would be
  // half a pair.
  EXPECT_FALSE(fs::exists(dir / "B.dat"));
  EXPECT_FALSE(fs::exists(dir / "B.len"));
  // The limit is part of the options of vok's runs, so the test itself can still write this larger
  // container. BIG is over the limit and SMALL, at 16 bytes, is far under it, so one run shows
  // both a failure and the member after it.
  write("c.tvk", pack({{"BIG", pattern(4096, 6)}, {"SMALL", pattern(16, 7)}}));
  fs::create_directory(dir / "out");
  result = vok({"extract", "-C", "out", "c.tvk"}, limited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vok: c.tvk: BIG: File too large\n");
  EXPECT_EQ(read("out/SMALL"), pattern(16, 7));  // the next member is still written
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// The container starts at byte 48 of the file "both", and standard input is opened there. Each
// command must print what it prints for the same container in a file of its own. Offsets count
// from the container's start: A is listed at 512, not at 48 + 512 = 560. A program that went back
// to byte 0 would meet the bytes before the container.
TEST_F(VokContract, StandardInputIsReadFromWhereItStands) {
  const Bytes container = pack({{"A", pattern(16, 8)}, {"B", pattern(32, 9)}});
  Bytes file = pattern(48, 10);  // bytes before it that are no part of it
  file.insert(file.end(), container.begin(), container.end());
  write("both", file);
  write("alone.tvk", container);
  // "?" marks where the container goes among the arguments. cat needs it before the member's name;
  // the other commands have no mark and get the container added at the end.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"list", "--json"}, {"check"}, {"cat", "?", "B"}}) {
    std::vector<std::string> from_file = args;
    std::vector<std::string> from_input = args;
    const auto at = std::find(args.begin(), args.end(), "?");
    if (at == args.end()) {
      from_file.push_back("alone.tvk");
      from_input.push_back("-");
    } else {
      from_file[static_cast<std::size_t>(at - args.begin())] = "alone.tvk";
      from_input[static_cast<std::size_t>(at - args.begin())] = "-";
    }
    RunOptions options;
    options.stdin_file = dir / "both";
    options.stdin_offset = 48;
    const RunResult expected = vok(from_file);
    const RunResult result = vok(from_input, options);
    std::string expected_out = expected.out;
    // The input's name differs in what shows it.
    for (std::size_t pos; (pos = expected_out.find("alone.tvk")) != std::string::npos;) {
      expected_out.replace(pos, 9, "-");
    }
    EXPECT_EQ(result.out, expected_out) << args[0];
    EXPECT_EQ(result.status, 0) << args[0];
  }
  // These options serve the two runs below, extract and the double list, and each of them must
  // find the container at byte 48 again.
  RunOptions options;
  options.stdin_file = dir / "both";
  options.stdin_offset = 48;
  fs::create_directory(dir / "out");
  EXPECT_EQ(vok({"extract", "-C", "out", "-"}, options).status, 0);
  EXPECT_EQ(testing_support::snapshot(dir / "out"),
            (Files{{"A", pattern(16, 8)}, {"B", pattern(32, 9)}}));
  // A second "-" in one command is not read again.
  const RunResult twice = vok({"list", "-", "-"}, options);
  // With two operands the listing gets a heading, "-:". A's 16 bytes start at 512, so B starts at
  // 528. The second "-" fails and makes the status 1, but the first listing stays complete.
  EXPECT_EQ(twice.out, "-:\n0 512 16 A\n1 528 32 B\n\n");
  EXPECT_EQ(twice.err, "vok: -: standard input was already read\n");
  EXPECT_EQ(twice.status, 1);
}

// cat must show a member just when tarvok would leave it with data. It therefore needs the point
// where tarvok stops, since a member after that point is reported as not extracted even if its own
// data are sound.
TEST_F(VokContract, CatShowsWhatTarvokLeaves) {
  // Slot 1's data lie past the end: tarvok leaves X empty and stops there.
  const Bytes data = pattern(32, 11);
  // The numbers are starts in 16-byte paragraphs, and 102 is the end. A runs from 0 to 1, which is
  // 16 bytes. X runs from 1 to 100, which is 99 x 16 = 1584 bytes, but only 16 of the 32 data
  // bytes are left for it. So slot 1 ends the extraction, before B and the second A.
  write("c.tvk", build_container({{"A", 0}, {"X", 1}, {"B", 100}, {"A", 101}}, 102, data));
  RunResult result = vok({"cat", "c.tvk", "A", "B", "X", "none"});
  // The name A stands in slots 0 and 3. Slot 3 lies after the stop, so slot 0's first 16 bytes are
  // shown and the later A does not replace them.
  EXPECT_EQ(result.out, text_of(Bytes(data.begin(), data.begin() + 16)));
  // The messages follow the order of the arguments, B before X, and not that of the slots.
  EXPECT_EQ(result.err,
            "vok: c.tvk: B: not extracted by tarvok (check 51 at slot 1)\n"
            "vok: c.tvk: X: check 51: its data do not lie within the container; tarvok leaves "
            "its file empty\n"
            "vok: c.tvk: none: no such member\n");
  EXPECT_EQ(result.status, 1);
  // A refused name ends the container too, and so does a window that is
  // not valid UTF-8.
  write("r.tvk", pack({{"A", pattern(16, 12)}, {"b:c", pattern(16, 13)}, {"D", pattern(16, 14)}}));
  result = vok({"cat", "r.tvk", "D"});
  EXPECT_EQ(result.err, "vok: r.tvk: D: not extracted by tarvok (a refused name at slot 1)\n");
  // The byte ff occurs in no valid UTF-8 text. Here it is the name in slot 0, so the stop comes at
  // the very first member and D is not reached.
  write("u.tvk", pack({{"\xff", pattern(16, 12)}, {"D", pattern(16, 14)}}));
  result = vok({"cat", "u.tvk", "D"});
  EXPECT_EQ(result.err,
            "vok: u.tvk: D: not extracted by tarvok (a name window that is not valid UTF-8 at slot 0)\n");
  EXPECT_EQ(result.status, 1);
}

// Eight members: the first and the last can be written, and the six between them fail for
// different reasons, two by their names and four by what stands in out. Each failure gets one
// message and the run goes on to Z. Compare cat above, which counts a refused name as the end of
// what tarvok extracts.
TEST_F(VokContract, ExtractionGoesOnPastMembersItCannotWrite) {
  const Bytes a = pattern(16, 15);
  const Bytes z = pattern(16, 16);
  write("c.tvk", pack({{"A", a},
                       {"b:c", pattern(16, 17)},
                       {"LINK", pattern(16, 18)},
                       {"DIR", pattern(16, 19)},
                       {"FIFO", pattern(16, 20)},
                       {"HARD", pattern(16, 21)},
                       {"\xff", pattern(16, 22)},
                       {"Z", z}}));
  fs::create_directory(dir / "out");
  // The link's target is relative, so it leads to out/A, which this same run writes first. If LINK
  // were written through the link, its data would replace A's, and the comparison of out/A below
  // would fail.
  fs::create_symlink("A", dir / "out/LINK");
  fs::create_directory(dir / "out/DIR");
  ASSERT_EQ(mkfifo((dir / "out/FIFO").c_str(), 0644), 0);
  write("out/HARD", bytes_of("hard"));
  // HARD2 gives HARD a second link. Writing into the file would change both names, so the old
  // bytes must still be there afterwards.
  fs::create_hard_link(dir / "out/HARD", dir / "out/HARD2");
  // "2>&1" joins both outputs in one stream, which lets the test check their order. A's name must
  // come before the first message, so vok may not hold back names it has already reported while it
  // writes a diagnostic.
  const RunResult result = shell("\"$VOK\" extract -v -C out c.tvk 2>&1");
  EXPECT_EQ(result.out,
            "A\n"
            "vok: c.tvk: b:c: tarvok refuses this name (it is . or .., or holds /, \\ or :)\n"
            "vok: c.tvk: LINK: refused: a symbolic link is in the way\n"
            "vok: c.tvk: DIR: refused: a directory is in the way\n"
            "vok: c.tvk: FIFO: refused: a FIFO, socket or device is in the way\n"
            "vok: c.tvk: HARD: refused: the file has other hard links\n"
            "vok: c.tvk: \\xff: the name window is not valid UTF-8\n"
            "Z\n");
  // One member that could not be written is enough for status 1, although A and Z were extracted.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read("out/A"), a);
  EXPECT_EQ(read("out/Z"), z);
  EXPECT_EQ(read("out/HARD"), bytes_of("hard"));
  EXPECT_EQ(fs::symlink_status(dir / "out/LINK").type(), fs::file_type::symlink);
}

// Stops pack and blob pack with each of three signals while they copy the second input, when a
// temporary file exists. Afterwards neither a temporary nor an output may be left.
TEST_F(VokContract, AStopSignalLeavesNoTemporaryFile) {
  write("big", pattern(4 << 20, 23));
  write("small", pattern(16, 24));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pack", "-o", "out.tvk", "small", "big"},
        std::vector<std::string>{"blob", "pack", "B", "small", "big"}}) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      RunOptions options;
      // The copy of big waits until the signal.
      testing_support::inject(options, "slow", 1 << 20);
      const fs::path here = dir.path();
      // Called with the process id while vok runs. It waits for a .tmp file to appear, up to 10000
      // rounds of at least 1 ms, because a signal sent earlier would find nothing to clean up. The
      // path and the number are captured by value.
      options.while_running_with_pid = [here, signal_number](long pid) {
        for (int i = 0; i < 10000 && temporaries(here).empty(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The temporary appears before the data are in it; the pause gives the copy of big time to
        // begin.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(static_cast<pid_t>(pid), signal_number);
      };
      const RunResult result = vok(args, options);
      // vok must end by the signal itself and not with an exit status, so that a calling script
      // can tell it was stopped.
      EXPECT_EQ(result.signal, signal_number) << args[0];
      EXPECT_TRUE(temporaries(dir.path()).empty()) << args[0];
      // The three names are checked for both commands. The ones the command does not write are
      // absent in any case, which keeps the loop free of branches.
      EXPECT_FALSE(fs::exists(dir / "out.tvk"));
      EXPECT_FALSE(fs::exists(dir / "B.dat"));
      EXPECT_FALSE(fs::exists(dir / "B.len"));
    }
  }
}

TEST_F(VokContract, BlobPackLeavesTheOldPairOrTheNew) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
  // A sticky directory: the user may replace its own B.dat, not root's B.len.
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  // Write permission for everyone lets the user create temporaries here. The sticky bit lets a
  // file be renamed over or removed just by its owner, the directory's owner or root, and B.len
  // and the directory stay root's.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  testing_support::write_file(shared / "B.dat", bytes_of("old blob"));
  testing_support::write_file(shared / "B.len", bytes_of("old index"));
  testing_support::write_file(shared / "in", pattern(16, 25));
  const unsigned nobody = 65534;
  ASSERT_EQ(chown((shared / "B.dat").c_str(), nobody, nobody), 0);
  ASSERT_EQ(chown((shared / "in").c_str(), nobody, nobody), 0);
  // The program must be reachable by that user.
  testing_support::TempDir programs;
  // The copy lies in a directory opened to mode 0755 below, so the unprivileged user can run it
  // wherever the built program is kept. The test's own directory gets the same mode, because the
  // path to "shared" leads through it.
  fs::copy_file(VOK_BINARY, programs / "vok");
  fs::permissions(programs.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  RunOptions options;
  options.cwd = shared;
  options.user = nobody;
  const RunResult result =
      testing_support::run_program(programs / "vok", {"blob", "pack", "--force", "B", "in"}, options);
  // 126 is taken as a sign that the change of user failed before vok ran, which says nothing about
  // vok, so the test is skipped and not failed.
  if (result.status == 126) GTEST_SKIP() << "cannot switch to the unprivileged user";
  EXPECT_EQ(result.status, 1);
  // The reason is the one the system gives for the sticky directory, and it names B.len, the half
  // that could not be replaced.
  EXPECT_EQ(result.err, "vok: B.len: Operation not permitted\n");
  EXPECT_EQ(testing_support::read_file(shared / "B.dat"), bytes_of("old blob"));
  EXPECT_EQ(testing_support::read_file(shared / "B.len"), bytes_of("old index"));
  EXPECT_TRUE(temporaries(shared).empty());
}

// Packs 1100 inputs with a limit of 64 open files, which works only if inputs are closed again
// along the way.
TEST_F(VokContract, BlobPackOpensOneInputAtATime) {
  std::vector<std::string> args = {"blob", "pack", "B"};
  Bytes all;
  for (int i = 0; i < 1100; ++i) {
    const std::string name = "f" + std::to_string(i);
    // The sizes run through 0 to 6 bytes, so every seventh input is empty. An empty input adds
    // nothing to the blob but still has an entry in the index.
    const Bytes bytes = pattern(static_cast<std::size_t>(i % 7), static_cast<unsigned>(i));
    write(name, bytes);
    all.insert(all.end(), bytes.begin(), bytes.end());
    args.push_back(name);
  }
  RunOptions options;
  options.open_files_limit = 64;
  const RunResult result = vok(args, options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read("B.dat"), all);
  // The index has 8 bytes at its head and 4 for each input, empty ones included: 8 + 4 x 1100 =
  // 4408.
  EXPECT_EQ(fs::file_size(dir / "B.len"), 8U + 4U * 1100U);
}

// Checks the JSON lines for a path that is not valid UTF-8. "input" then holds the escaped form
// and "input_hex" the exact bytes: 62 ff 2e 74 76 6b is b, ff, then ".tvk". A path that is valid
// UTF-8, such as a.tvk, has no "input_hex".
TEST_F(VokContract, JsonNamesItsInputAndParses) {
  write("a.tvk", pack({{"A", pattern(16, 26)}}));
  write("b\xff.tvk", pack({{"B", pattern(16, 27)}}));
  const RunResult listed = vok({"list", "--json", "a.tvk", "b\xff.tvk"});
  // The backslash is escaped twice, by C++ and by JSON: four in this source are two in the output
  // and one after parsing.
  EXPECT_EQ(listed.out,
            "{\"input\":\"a.tvk\",\"index\":0,\"offset\":512,\"size\":16,\"name\":\"A\",\"window\":"
            "\"41000000000000000000000000\"}\n"
            "{\"input\":\"b\\\\xff.tvk\",\"input_hex\":\"62ff2e74766b\",\"index\":0,\"offset\":512,"
            "\"size\":16,\"name\":\"B\",\"window\":\"42000000000000000000000000\"}\n");
  const RunResult checked = vok({"check", "--json", "b\xff.tvk"});
  // With no finding there is no line at all, not even an empty object.
  EXPECT_EQ(checked.out, "");
  // The same path now holds two members named A, which gives check a finding. The text listing at
  // the end of the test reads this second version, hence its two lines, at 512 and 528.
  write("b\xff.tvk", pack({{"A", pattern(16, 26)}, {"A", pattern(16, 26)}}));
  const RunResult found = vok({"check", "--json", "b\xff.tvk"});
  EXPECT_EQ(found.out,
            "{\"input\":\"b\\\\xff.tvk\",\"input_hex\":\"62ff2e74766b\",\"slot\":1,\"severity\":"
            "\"error\",\"kind\":\"duplicate-name\",\"message\":\"A: slot 0 has this name too; this "
            "member replaces it\"}\n");
  // A blob whose base is not UTF-8: its pieces' names in hex beside null.
  write("b\xff.dat", pattern(16, 28));
  Bytes index = bytes_of("LENSPLIT");
  index.insert(index.end(), {16, 0, 0, 0});
  write("b\xff.len", index);
  const RunResult pieces = vok({"blob", "list", "--json", "b\xff"});
  // The piece's name is the base and ".000": 62 ff, then 2e 30 30 30. As the base is not UTF-8,
  // "name" is null and "name_hex" carries the bytes. The index entry 16 gives the range 0 to 16.
  EXPECT_EQ(pieces.out,
            "{\"input\":\"b\\\\xff\",\"input_hex\":\"62ff\",\"index\":0,\"name\":null,"
            "\"name_hex\":\"62ff2e303030\",\"start\":0,\"end\":16,\"size\":16}\n");
  // A real JSON parser takes every line.
  RunOptions options;
  // Two lines from list, one from check and one from blob list make the four names expected below.
  options.stdin_data = listed.out + found.out + pieces.out;
  const RunResult parsed = testing_support::run_program(
      "/usr/bin/python3",
      {"-c", "import json,sys\nfor l in sys.stdin: print(json.loads(l)['input'])"}, options);
  EXPECT_EQ(parsed.out, "a.tvk\nb\\xff.tvk\nb\\xff.tvk\nb\\xff\n");
  EXPECT_EQ(parsed.status, 0);
  // Headings and diagnostics escape the path.
  const RunResult text = vok({"list", "a.tvk", "b\xff.tvk", "no\n.tvk"});
  EXPECT_EQ(text.out, "a.tvk:\n0 512 16 A\n\nb\\xff.tvk:\n0 512 16 A\n1 528 16 A\n\n");
  EXPECT_EQ(text.err, "vok: no\\x0a.tvk: No such file or directory\n");
}

// Each row gives arguments and the exact status and outputs. The rows cover shortened options,
// values joined by "=", "--", a command that is unknown and options after operands.
TEST_F(VokContract, TheCommandLineActsAsGetoptDoes) {
  write("c.tvk", pack({{"A", pattern(16, 28)}}));
  fs::create_directory(dir / "out");
  struct Case {
    std::vector<std::string> args;
    bool posix = false;
    int status;
    std::string out;
    std::string err;
  };
  // A shortened option is taken when it fits one option: --js is --json and --verb is --verbose,
  // but --v fits --verbose and --version and is refused. A wrong use of an option ends with status
  // 2 and a hint that names the command, if one was given.
  const std::vector<Case> cases = {
      {{"list", "--js", "c.tvk"}, false, 0,
       "{\"input\":\"c.tvk\",\"index\":0,\"offset\":512,\"size\":16,\"name\":\"A\",\"window\":"
       "\"41000000000000000000000000\"}\n",
       ""},
      {{"extract", "--dir=out", "--verb", "c.tvk"}, false, 0, "A\n", ""},
      {{"extract", "--v", "c.tvk"}, false, 2, "",
       "vok: ambiguous option '--v' (could be --verbose, --version)\n"
       "Try 'vok extract --help' for more information.\n"},
      {{"list", "--help=x"}, false, 2, "",
       "vok: option '--help' takes no value\nTry 'vok list --help' for more information.\n"},
      {{"--help=x"}, false, 2, "", "vok: option '--help' takes no value\nTry 'vok --help' for more information.\n"},
      {{"--", "list", "c.tvk"}, false, 0, "0 512 16 A\n", ""},
      {{"fr\x1b[2Job"}, false, 2, "",
       "vok: unknown command 'fr\\x1b[2Job'\nTry 'vok --help' for more information.\n"},
      // With POSIXLY_CORRECT the first operand ends the options.
      {{"list", "c.tvk", "--json"}, true, 1, "c.tvk:\n0 512 16 A\n\n",
       "vok: --json: No such file or directory\n"},
      {{"extract", "--directory=", "c.tvk"}, false, 2, "", "vok: '': No such file or directory\n"},
      {{"extract", "-C", "missing", "c.tvk"}, false, 2, "", "vok: missing: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    // The variable is set for this row's run alone. "--json" then counts as a second container,
    // which brings the heading "c.tvk:" and the message about a missing file.
    if (c.posix) options.environment.emplace_back("POSIXLY_CORRECT", "1");
    const RunResult result = vok(c.args, options);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(result.status, c.status) << what;
    EXPECT_EQ(result.out, c.out) << what;
    EXPECT_EQ(result.err, c.err) << what;
    // Some rows extract into out; a fresh one keeps the rows independent of their order.
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
  }
  const RunResult help = vok({"-h"});
  EXPECT_TRUE(help.out.starts_with("Usage: vok COMMAND")) << help.out;
  EXPECT_NE(help.out.find("  -h, --help  show this help and exit\n"), std::string::npos);
}

}  // namespace
}  // namespace vok_e2e

namespace vok_e2e {
namespace {

// A stop signal writes out the data buffered so far, as tarvok writes out
// its report: the names that extract -v printed before it are kept.
TEST_F(VokContract, AStopSignalWritesOutTheBufferedData) {
  // Thirty members of 16 bytes come first and BIG last. `names` holds m0 to m29, one to a line,
  // but not BIG: the signal comes during its copy, before it could be reported.
  std::vector<testing_support::Member> members;
  std::string names;
  for (int i = 0; i < 30; ++i) {
    members.push_back({"m" + std::to_string(i), pattern(16, static_cast<unsigned>(i))});
    names += "m" + std::to_string(i) + "\n";
  }
  members.push_back({"BIG", pattern(1 << 20, 99)});
  write("c.tvk", pack(members));
  fs::create_directory(dir / "out");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    RunOptions options;
    options.timeout = std::chrono::seconds(30);
    // The marker's path lies beside the test's directory and not in it, so it is not among the
    // files under test. It is the same in each round and is removed at the end of each.
    const fs::path began = dir.path().parent_path() / (dir.path().filename().string() + ".began");
    // BIG's copy; the small members before it are reported meanwhile.
    testing_support::signal_when_slow_copy_begins(options, 512, began, signal_number,
                                                  std::chrono::milliseconds(300));
    // out is not emptied between the signals, so the later rounds extract over the members of the
    // first and must report the same names.
    const RunResult result = vok({"extract", "-v", "-C", "out", "c.tvk"}, options);
    EXPECT_EQ(result.signal, signal_number);
    EXPECT_EQ(result.out, names) << signal_number;
    fs::remove(began);
  }
}

}  // namespace
}  // namespace vok_e2e
