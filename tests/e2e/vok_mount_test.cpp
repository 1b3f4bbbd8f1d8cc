// vok mount and vok blob mount as users meet them. Every mount is made in a
// mount namespace of the test's own child, so that none outlives it, and
// is served in the foreground, so that the child's end ends it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lensplit_fixture.hpp"
#include "vok_fixture.hpp"

namespace vok_e2e {

namespace {

using lensplit_e2e::index_of;

// Serves `vok ARGS m` in the foreground while BODY runs in the test's
// directory, then stops it with SIGTERM. Prints "mount-status N" where the
// mount was never made; else BODY's output, "end-status N", and
// "still-mounted" if the mount outlived the stop.
constexpr std::string_view kServe = R"sh(
vok=$1; shift
point="$(pwd -P)/m"
"$vok" "$@" m 2>mount.err &
pid=$!
i=0
until grep -qF " $point " /proc/self/mountinfo; do
  if ! kill -0 $pid 2>/dev/null || grep -q zombie /proc/$pid/status 2>/dev/null; then
    wait $pid; echo "mount-status $?"; exit 0
  fi
  i=$((i + 1))
  if [ $i -gt 800 ]; then kill -KILL $pid; echo "never mounted"; exit 0; fi
  sleep 0.025
done
body() {
BODY
}
body
kill -TERM $pid
wait $pid
echo "end-status $?"
if grep -qF " $point " /proc/self/mountinfo; then echo still-mounted; fi
)sh";

class VokMount : public Vok {
 protected:
  void SetUp() override {
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "this machine has no /dev/fuse: vok mount is not tested";
  }
  void TearDown() override {
    // A mount of this test's that its namespace did not take away with it.
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      if (point.starts_with(dir.path().string())) {
        (void)testing_support::run_program("/usr/bin/fusermount3", {"-uz", point}, {});
      }
    }
  }

  // What BODY printed while `vok ARGS` served the mount point m.
  RunResult serve(const std::vector<std::string>& args, std::string_view body) {
    fs::create_directories(dir / "m");
    std::string script(kServe);
    script.replace(script.find("BODY"), 4, body);
    std::vector<std::string> unshared;
    // Another user makes the namespace in a user namespace of its own.
    if (::geteuid() != 0) unshared.emplace_back("--map-root-user");
    for (const char* part : {"--mount", "--propagation", "private", "/bin/sh", "-c"}) unshared.emplace_back(part);
    unshared.push_back(script);
    unshared.emplace_back("sh");
    unshared.emplace_back(VOK_BINARY);
    unshared.insert(unshared.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = dir.path();
    options.timeout = std::chrono::seconds(120);
    return testing_support::run_program("/usr/bin/unshare", unshared, options);
  }

  // The body's output, once the mount was served and ended as it should.
  std::string served(const std::vector<std::string>& args, std::string_view body) {
    const RunResult result = serve(args, body);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string end = "end-status 0\n";
    EXPECT_TRUE(result.out.ends_with(end)) << result.out << text_of(read("mount.err"));
    return result.out.ends_with(end) ? result.out.substr(0, result.out.size() - end.size()) : result.out;
  }

  // The files tarvok leaves from `containers` in a new empty directory.
  Files extracted(const std::string& into, const std::vector<std::string>& containers) {
    fs::create_directory(dir / into);
    std::vector<std::string> args;
    for (const std::string& container : containers) args.push_back("../" + container);
    RunOptions options;
    options.cwd = dir / into;
    (void)tarvok(args, options);
    return testing_support::snapshot(dir / into);
  }
};

TEST_F(VokMount, ShowsExactlyWhatTarvokLeaves) {
  // Names that overlap across containers, differ only in case, fill the
  // whole window or hold a space or a multi-byte character.
  const std::vector<std::string> names = {"A", "a", "A.TXT", "a.txt", "NOTES", "x y", "twelve.bytes",
                                          "\xc3\xa9t\xc3\xa9"};
  std::mt19937 random(20261224);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> containers;
    for (int c = 0; c < 3; ++c) {
      std::vector<testing_support::Member> members;
      const auto count = random() % 9;  // 0: an empty container, which shows nothing
      for (unsigned m = 0; m < count; ++m) {
        const std::size_t paragraphs = random() % 4 == 0 ? 0 : random() % 2000;
        members.push_back({names[random() % names.size()], pattern(paragraphs * 16, static_cast<unsigned>(random()))});
      }
      const std::string name = "r" + std::to_string(round) + "c" + std::to_string(c) + ".tvk";
      write(name, testing_support::pack(members));
      containers.push_back(name);
    }
    const std::string got = "got" + std::to_string(round);
    std::vector<std::string> args{"mount", "-f"};
    args.insert(args.end(), containers.begin(), containers.end());
    EXPECT_EQ(served(args, "mkdir " + got + " && cp -R m/. " + got), "");
    EXPECT_EQ(testing_support::snapshot(dir / got), extracted("e" + std::to_string(round), containers));
  }
}

TEST_F(VokMount, AContainerEndsWhereTarvokEndsIt) {
  write("p.tvk", pack({{"X", pattern(32, 1)}, {"D", pattern(16, 2)}}));
  write("r.tvk", pack({{"A", pattern(16, 3)}, {"b:c", pattern(16, 4)}, {"D", pattern(48, 5)}}));
  write("u.tvk", pack({{"\xff", pattern(16, 6)}, {"E", pattern(16, 7)}}));
  // Slot 1's data lie past the end: tarvok leaves X empty, which hides the
  // X of p.tvk, and ends the container.
  const Bytes data = pattern(32, 8);
  write("x.tvk", build_container({{"A", 0}, {"X", 1}, {"B", 100}, {"F", 101}}, 102, data));
  // The directory runs off the end of the container in slot 0.
  Bytes cut = pack({{"G", pattern(16, 9)}, {"H", pattern(16, 10)}});
  cut.resize(8);
  write("t.tvk", cut);
  write("e.tvk", Bytes{});
  const std::vector<std::string> containers{"p.tvk", "r.tvk", "u.tvk", "x.tvk", "e.tvk", "t.tvk"};
  std::vector<std::string> args{"mount", "-f"};
  args.insert(args.end(), containers.begin(), containers.end());
  EXPECT_EQ(served(args, "mkdir got && cp -R m/. got && ls m"), "A\nD\nX\n");
  EXPECT_EQ(testing_support::snapshot(dir / "got"), extracted("e", containers));
  const std::string said = text_of(read("mount.err"));
  const std::string expected =
      "vok: r.tvk: slot 1: b:c: refused; later members of r.tvk not shown\n"
      "vok: u.tvk: slot 0: \\xff: name window is not valid UTF-8; later members of u.tvk not shown\n"
      "vok: x.tvk: slot 1: X: check 51: its data do not lie within the container; its file is "
      "empty; later members of x.tvk not shown\n"
      "vok: e.tvk: check 33 at slot 0 (byte 0): the container is empty\n"
      "vok: t.tvk: check ";
  EXPECT_TRUE(said.starts_with(expected)) << said;
  EXPECT_TRUE(said.ends_with("; later members of t.tvk not shown\n")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 5) << said;
}

TEST_F(VokMount, FilesAreReadOnlyWithTheContainersModeAndTime) {
  write("c.tvk", pack({{"A", pattern(64, 11)}}));
  fs::permissions(dir / "c.tvk", fs::perms(0640));
  const std::array<::timespec, 2> times{{{1700000000, 0}, {1700000000, 0}}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "c.tvk").c_str(), times.data(), 0), 0);
  const std::string body = R"sh(
stat -c '%a %Y %s %F %n' m m/A
[ "$(stat -c %u:%g m/A)" = "$(id -u):$(id -g)" ] && echo owned
for change in "touch m/A" "touch m/NEW" "rm -f m/A" "mv m/A m/B" "mkdir m/D" "chmod 644 m/A" \
    "ln -s A m/L" "truncate -s 0 m/A"; do
  $change 2>&1 | grep -c 'Read-only file system'
done
sh -c 'echo x >> m/A' 2>&1 | grep -c 'Read-only file system'
cat m/NONE 2>&1 | grep -c 'No such file or directory')sh";
  // An -o rw cannot make it writable.
  for (const auto& options : {std::vector<std::string>{"mount", "-f", "c.tvk"},
                              std::vector<std::string>{"mount", "-f", "-o", "rw", "c.tvk"}}) {
    EXPECT_EQ(served(options, body),
              "555 1700000000 0 directory m\n"
              "440 1700000000 64 regular file m/A\n"
              "owned\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n");
  }
}

TEST_F(VokMount, AContainerUnderItsOwnMountPointStillServes) {
  fs::create_directory(dir / "m");
  write("m/c.tvk", pack({{"A", pattern(32, 20)}}));
  EXPECT_EQ(served({"mount", "-f", "m/c.tvk"}, "ls m && cat m/A > a.out"), "A\n");
  EXPECT_EQ(read("a.out"), pattern(32, 20));
}

TEST_F(VokMount, AllowOtherKeepsAPrivateContainerPrivate) {
  if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root";
  write("pub.tvk", pack({{"P", pattern(16, 12)}}));
  write("priv.tvk", pack({{"S", pattern(16, 13)}}));
  fs::permissions(dir / "pub.tvk", fs::perms(0644));
  fs::permissions(dir / "priv.tvk", fs::perms(0600));
  EXPECT_EQ(served({"mount", "-f", "-o", "allow_other", "pub.tvk", "priv.tvk"},
                   "cd m && stat -c '%a %n' P S && "
                   "setpriv --reuid=65534 --regid=65534 --clear-groups cat P S 2>&1"),
            "444 P\n400 S\n" + text_of(pattern(16, 12)) + "cat: S: Permission denied\n");
}

// A container cut short has changed: every read of its files fails from
// then on, even of a member that still lies within it.
TEST_F(VokMount, AContainerThatShrinksGivesInputOutputErrors) {
  const Bytes a = pattern(4096, 14);
  const Bytes b = pattern(65536, 15);
  write("c.tvk", pack({{"A", a}, {"B", b}}));
  EXPECT_EQ(served({"mount", "-f", "c.tvk"},
                   "truncate -s 5608 c.tvk\n"
                   "cat m/A > a.out 2> a.err; echo \"A $?\"\n"
                   "cat m/B > b.out 2> b.err; echo \"B $?\"; cat b.err"),
            "A 1\nB 1\ncat: m/B: Input/output error\n");
  EXPECT_EQ(read("a.out"), Bytes{});
  EXPECT_EQ(text_of(read("mount.err")),
            "vok: c.tvk: changed since it was mounted (size, modification or change time): its files "
            "now fail to read\n");
  // Never bytes of anything else: at most a beginning of B.
  const Bytes got = read("b.out");
  EXPECT_TRUE(got.size() <= 1000 && std::equal(got.begin(), got.end(), b.begin()));
}

TEST_F(VokMount, ABlobMountShowsWhatLensplitWrites) {
  const Bytes blob = pattern(10000, 16);
  write("B.dat", blob);
  write("B.len", index_of({100, 100, 4000, 10000}));
  fs::create_directory(dir / "e");
  fs::copy_file(dir / "B.dat", dir / "e" / "B.dat");
  fs::copy_file(dir / "B.len", dir / "e" / "B.len");
  RunOptions options;
  options.cwd = dir / "e";
  ASSERT_EQ(lensplit({"B"}, options).status, 0);
  fs::remove(dir / "e" / "B.dat");
  fs::remove(dir / "e" / "B.len");
  EXPECT_EQ(served({"blob", "mount", "-f", "B"}, "mkdir got && cp -R m/. got && ls m"),
            "B.000\nB.001\nB.002\nB.003\n");
  EXPECT_EQ(testing_support::snapshot(dir / "got"), testing_support::snapshot(dir / "e"));
  EXPECT_EQ(text_of(read("mount.err")), "");
  // Where lensplit stops, the pieces end; a base with a directory part
  // gives base names.
  fs::create_directory(dir / "sub");
  write("sub/S.dat", blob);
  write("sub/S.len", index_of({300, 20000, 30000}));
  EXPECT_EQ(served({"blob", "mount", "-f", "sub/S"}, "ls m && cmp m/S.000 sub/S.dat --bytes=300"),
            "S.000\n");
  EXPECT_EQ(text_of(read("mount.err")),
            "vok: sub/S.len: entry 1 ends beyond the blob: lensplit stops there; later pieces not "
            "shown\n");
}

// Runs `script` in a mount namespace of its own, with vok as $1, in the
// test's directory.
RunResult in_namespace(const fs::path& cwd, const std::string& script) {
  std::vector<std::string> args;
  if (::geteuid() != 0) args.emplace_back("--map-root-user");
  for (const char* part : {"--mount", "--propagation", "private", "/bin/sh", "-c"}) args.emplace_back(part);
  args.push_back(script);
  args.emplace_back("sh");
  args.emplace_back(VOK_BINARY);
  RunOptions options;
  options.cwd = cwd;
  options.timeout = std::chrono::seconds(120);
  return testing_support::run_program("/usr/bin/unshare", args, options);
}

TEST_F(VokMount, InTheBackgroundItReturnsOnceMounted) {
  write("c.tvk", pack({{"A", pattern(16, 17)}, {"B", pattern(32, 18)}}));
  fs::create_directory(dir / "m");
  // The server leaves with the unmount, the namespace with the shell.
  const RunResult run = in_namespace(dir.path(), "\"$1\" mount c.tvk m; echo \"status $?\"; ls m; cat m/A > a.out; umount m; "
                                                 "echo \"unmounted $?\"; ls m");
  EXPECT_EQ(run.out, "status 0\nA\nB\nunmounted 0\n");
  EXPECT_EQ(read("a.out"), pattern(16, 17));
}

// The status in the background is the mount's: libfuse's options that
// take effect at INIT, and a point that is a mount already.
TEST_F(VokMount, TheStatusTellsTheTruth) {
  write("c.tvk", pack({{"A", pattern(300000, 17)}}));
  fs::create_directory(dir / "m");
  struct Case {
    std::string script;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"\"$1\" mount -o max_read=4096 c.tvk m; echo $?; cmp m/A a.want && echo same", "0\nsame\n"},
      {"\"$1\" mount -o max_read=131072 c.tvk m; echo $?; cmp m/A a.want && echo same", "0\nsame\n"},
      {"\"$1\" mount -o ro,max_read=1048576 c.tvk m; echo $?; cmp m/A a.want && echo same", "0\nsame\n"},
      {"\"$1\" mount c.tvk m; \"$1\" mount c.tvk m 2>&1; echo $?; umount m; grep -c \" $(pwd -P)/m \" /proc/self/mountinfo",
       "vok: m: is a mount point already\n2\n0\n"},
      // Two mounts started together: one mounts, the other is refused,
      // never both stacked (15 rounds).
      {"for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do \"$1\" mount c.tvk m 2>e1 & \"$1\" mount c.tvk m 2>e2 & wait; "
       "grep -c \" $(pwd -P)/m \" /proc/self/mountinfo; cat e1 e2; umount m; done | sort | uniq -c | sed 's/^ *//'",
       "15 1\n15 vok: m: is a mount point already\n"},
  };
  write("a.want", pattern(300000, 17));
  for (const Case& row : cases) {
    SCOPED_TRACE(row.script);
    const RunResult run = in_namespace(dir.path(), row.script);
    EXPECT_EQ(run.out, row.out) << run.err;
  }
}

// Reads never give bytes of another container: one rewritten in place (of
// the same size, with a later time than the walk saw) or cut short fails
// to read; one replaced by a rename keeps being served from the open file.
TEST_F(VokMount, AContainerChangedInPlaceFailsToRead) {
  const Bytes old_container = pack({{"A", pattern(50000, 1)}, {"B", pattern(50000, 2)}});
  const Bytes other = pack({{"A", pattern(50000, 3)}, {"B", pattern(50000, 4)}});
  ASSERT_EQ(old_container.size(), other.size());
  write("other.tvk", other);
  write("a.want", pattern(50000, 1));
  write("b.want", pattern(50000, 2));
  fs::create_directory(dir / "m");
  const std::string start = "touch -d 2001-01-01 c.tvk && \"$1\" mount c.tvk m && ";
  struct Case {
    std::string change;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"dd if=other.tvk of=c.tvk conv=notrunc status=none", "A failed\nB failed\n"},
      {"cp other.tvk c.tvk", "A failed\nB failed\n"},
      {"cp other.tvk new.tvk && mv new.tvk c.tvk", "A same\nB same\n"},
      {"truncate -s 50000 c.tvk", "A failed\nB failed\n"},
      {"chmod 600 c.tvk", "A failed\nB failed\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.change);
    write("c.tvk", old_container);
    const RunResult run = in_namespace(
        dir.path(), start + row.change +
                        "; for f in A B; do if cmp -s m/$f $(echo $f | tr AB ab).want; then echo $f same;"
                        " else echo $f failed; fi; done; umount m");
    EXPECT_EQ(run.out, row.out) << run.err;
  }
}

// An index that never ends is refused at a bound; names no directory
// takes end the pieces where lensplit ends.
TEST_F(VokMount, BlobTablesAreBounded) {
  fs::create_directory(dir / "m");
#ifndef TESTS_UNDER_SANITIZER  // its runtime reserves more address space than the guard allows
  write("B.dat", pattern(100, 1));
  const RunResult endless = in_namespace(
      dir.path(),
      "mkfifo B.len; python3 -c 'import sys\nout = sys.stdout.buffer\nout.write(b\"LENINDEX\")\n"
      "try:\n  [out.write(bytes(1 << 16)) for _ in range(1100)]\nexcept BrokenPipeError:\n  pass' "
      "> B.len 2> feed.err & ulimit -v 2000000; \"$1\" blob mount B m; echo $?; wait; ls m | wc -l");
  EXPECT_EQ(endless.out, "1\n0\n");
  EXPECT_EQ(endless.err, "vok: B.len: the index does not end (more than 16777216 pieces)\n");
#endif

  const std::string base(251, 'b');
  write(base + ".dat", pattern(1001, 2));
  std::vector<std::uint32_t> ends;
  for (std::uint32_t piece = 1; piece <= 1001; ++piece) ends.push_back(piece);
  write(base + ".len", index_of(ends));
  const RunResult mounted = in_namespace(
      dir.path(), "\"$1\" blob mount " + base + " m; echo $?; ls m | wc -l; ls m | tail -1 | wc -c; umount m");
  EXPECT_EQ(mounted.out, "0\n1000\n256\n");
  EXPECT_EQ(mounted.err, "vok: " + base + ".len: entry 1000: its piece's name has more than 255 bytes: "
                         "lensplit stops there; later pieces not shown\n");
  const RunResult listed = vok({"blob", "list", base});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1000);
  EXPECT_EQ(listed.err, "vok: " + base + ".len: entry 1000: its piece's name has more than 255 bytes: "
                        "lensplit stops there\n");
  const RunResult checked = vok({"blob", "check", base});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("its piece's name has more than 255 bytes: lensplit stops here"),
            std::string::npos) << checked.out;
}

TEST_F(VokMount, WhatCannotBeMountedMountsNothing) {
  write("c.tvk", pack({{"A", pattern(16, 19)}}));
  write("file", bytes_of("x"));
  fs::create_directory(dir / "m");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"mount", "c.tvk", "file"}, 1, "vok: file: Not a directory\n"},
      {{"mount", "c.tvk", "none"}, 1, "vok: none: No such file or directory\n"},
      {{"mount", "c.tvk", "nope.tvk", "m"}, 1, "vok: nope.tvk: No such file or directory\n"},
      {{"blob", "mount", "NB", "m"}, 1, "vok: NB.dat: No such file or directory\n"},
      {{"mount", "-", "m"}, 2,
       "vok: '-' cannot be mounted: members are read at their offsets\n"
       "Try 'vok mount --help' for more information.\n"},
      {{"mount", "m"}, 2,
       "vok: containers and a mount point are needed\nTry 'vok mount --help' for more information.\n"},
      {{"blob", "mount", "B"}, 2,
       "vok: a base path B and a mount point are needed\n"
       "Try 'vok blob mount --help' for more information.\n"},
      {{"mount", "-o", "no_such_option", "c.tvk", "m"}, 2,
       "vok: mount: unknown option(s): `-o no_such_option'\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.args[1]);
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.out, "");
  }
  // Nothing was mounted anywhere under the directory.
  std::ifstream table("/proc/self/mountinfo");
  const std::string mounts((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  EXPECT_EQ(mounts.find(dir.path().string()), std::string::npos);
}

}  // namespace

}  // namespace vok_e2e
