// vok's member selection (names, patterns, lists, indexes, excludes) for
// list, cat and extract; extract --skip-old-files; pack's -T, -C and
// --name; vok diff against a directory; and bash completion.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "copy_fault_shim.hpp"
#include "vok_fixture.hpp"

namespace vok_e2e {
namespace {

// Two containers are built afresh for each test. c.tvk holds a name tarvok refuses, so it suits
// list, which shows such names all the same; ok.tvk is the one whose members cat and extract can
// reach. The number beside each name is its start in 16-byte paragraphs and the number after the
// braces closes the last member, so every member here is exactly one paragraph long.
class VokSelect : public Vok {
 protected:
  void SetUp() override {
    // Names with a backslash, a byte 0xFF, a '*', *.TXT members and a
    // duplicate name.
    write("c.tvk", build_container({{"a\\b", 0},
                                    {"bad\xff", 1},
                                    {"ONE.TXT", 2},
                                    {"TWO.TXT", 3},
                                    {"ONE.TXT", 4},
                                    {"x*y", 5}},
                                   6, pattern(96, 1)));
    // Names tarvok takes, for what cat and extract write.
    write("ok.tvk", build_container({{"ONE.TXT", 0}, {"TWO.TXT", 1}, {"ONE.TXT", 2}, {"x*y", 3}, {"z", 4}},
                                    5, pattern(96, 1)));
  }
  // Works for either container, since both are built over the same 96-byte pattern with one
  // paragraph per slot. Index 2 gives bytes 32 to 47; an index above 5 would run past the end of
  // the pattern.
  Bytes member(std::size_t index) {
    const Bytes data = pattern(96, 1);
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(16 * index),
                 data.begin() + static_cast<std::ptrdiff_t>(16 * index + 16));
  }
  // Builds the row vok list prints for a one-paragraph member: data begin at byte 512, so line(2,
  // "ONE.TXT") is "2 544 16 ONE.TXT". The caller passes `shown` already escaped as list prints it,
  // with a backslash doubled and byte 0xFF as \xff.
  std::string line(std::size_t index, const std::string& shown) {
    return std::to_string(index) + " " + std::to_string(512 + 16 * index) + " 16 " + shown + "\n";
  }
};

TEST_F(VokSelect, ListSelectsByNamePatternListAndIndex) {
  // `stdin_data` matters only to the rows with -T -; stdout, stderr and status are all compared in
  // full.
  struct Case {
    std::vector<std::string> args;
    std::string stdin_data;
    int status;
    std::string out;
    std::string err;
  };
  // The statuses split three ways: 0 when everything asked for was found, 1 when a name, pattern
  // or index matches nothing, 2 when the request itself cannot be read. Partial results are still
  // printed: --index=5-9 lists member 5, then names only index 6, the first one past the end.
  // Without --null a list line is unescaped first, so the line x\\*y becomes the pattern x\*y,
  // which matches a literal star; with --null the entries are raw bytes, and the explicit length 8
  // keeps the NULs in the string.
  const std::vector<Case> cases = {
      {{"--member=ONE.TXT"}, "", 0, line(2, "ONE.TXT") + line(4, "ONE.TXT"), ""},
      {{"--member=a\\b"}, "", 0, line(0, "a\\\\b"), ""},  // exact: the backslash is a byte
      {{"--wildcards", "--member=*.TXT"}, "", 0,
       line(2, "ONE.TXT") + line(3, "TWO.TXT") + line(4, "ONE.TXT"), ""},
      {{"--wildcards", "--member=[!O]*.TXT"}, "", 0, line(3, "TWO.TXT"), ""},
      {{"--wildcards", "--member=x\\*y"}, "", 0, line(5, "x*y"), ""},
      {{"--wildcards", "--member=?"}, "", 1, "", "vok: c.tvk: ?: no such member\n"},
      {{"--exclude=*.TXT"}, "", 0, line(0, "a\\\\b") + line(1, "bad\\xff") + line(5, "x*y"), ""},
      {{"--index=1,3-4"}, "", 0, line(1, "bad\\xff") + line(3, "TWO.TXT") + line(4, "ONE.TXT"), ""},
      {{"--index=5-9"}, "", 1, line(5, "x*y"), "vok: c.tvk: index 6: no such member\n"},
      {{"--index=4-2"}, "", 2, "", "vok: bad index '4-2'\nTry 'vok list --help' for more information.\n"},
      {{"--index=x"}, "", 2, "", "vok: bad index 'x'\nTry 'vok list --help' for more information.\n"},
      // Lists as vok list prints them, fed back.
      {{"-T", "-"}, "a\\\\b\nbad\\xff\n", 0, line(0, "a\\\\b") + line(1, "bad\\xff"), ""},
      {{"-T", "-"}, "bad\\q\n", 2, "", "vok: -: line 1: bad escape\n"},
      {{"-T", "-", "--null"}, std::string("a\\b\0x*y\0", 8), 0, line(0, "a\\\\b") + line(5, "x*y"), ""},
      {{"-T", "-", "--wildcards"}, "x\\\\*y\n", 0, line(5, "x*y"), ""},
      {{"--member=none"}, "", 1, "", "vok: c.tvk: none: no such member\n"},
      {{"--member=*.TXT"}, "", 1, "", "vok: c.tvk: *.TXT: no such member (patterns need --wildcards)\n"},
  };
  // The container goes last, after the options, and the whole command line is printed with a
  // failure because the rows carry no name of their own.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("c.tvk");
    RunOptions options;
    options.stdin_data = c.stdin_data;
    const RunResult result = vok(args, options);
    const std::string what = testing::PrintToString(args);
    EXPECT_EQ(result.out, c.out) << what;
    EXPECT_EQ(result.err, c.err) << what;
    EXPECT_EQ(result.status, c.status) << what;
  }
  // -T - with the container on standard input too is a bad command line.
  const RunResult both = vok({"list", "-T", "-", "-"});
  // Both operands would read the one standard input, so the clash is refused as a usage error
  // before anything can be listed.
  EXPECT_EQ(both.status, 2);
  // A listing fed back gives the same members.
  const RunResult all = vok({"list", "c.tvk"});
  // Collects the fourth field of each row. The nested find calls step over three spaces and the
  // rest of the row is the name, so a name with spaces would stay whole. Its escapes are left as
  // printed, because -T decodes them again.
  std::string names;
  for (std::size_t at = 0; at < all.out.size();) {
    const std::size_t end = all.out.find('\n', at);
    const std::string row = all.out.substr(at, end - at);
    names += row.substr(row.find(' ', row.find(' ', row.find(' ') + 1) + 1) + 1) + "\n";
    at = end + 1;
  }
  RunOptions fed;
  fed.stdin_data = names;
  // ONE.TXT stands in the list twice, yet the output must equal the plain listing: a member
  // selected more than once is printed once, and rows keep directory order.
  EXPECT_EQ(vok({"list", "-T", "-", "c.tvk"}, fed).out, all.out);
}

// Unlike list, cat by name and extract follow what tarvok would leave on disk, so a later member
// replaces an earlier one of the same name. Here slot 2 supplies the bytes of ONE.TXT, which still
// come out ahead of TWO.TXT.
TEST_F(VokSelect, CatAndExtractTakeTheSameSelection) {
  // cat: the tarvok view (the last ONE.TXT), patterns in directory order.
  RunResult result = vok({"cat", "--wildcards", "ok.tvk", "*.TXT"});
  EXPECT_EQ(result.out, text_of(member(2)) + text_of(member(1)));
  EXPECT_EQ(result.status, 0);
  // An index reaches the first ONE.TXT, which selection by name hides behind the one in slot 2.
  result = vok({"cat", "--index=0", "ok.tvk"});  // the member at that index
  EXPECT_EQ(result.out, text_of(member(0)));
  // A refused name ends the container for tarvok, and so for cat.
  result = vok({"cat", "c.tvk", "x*y"});
  // x*y sits in slot 5, but the name with a backslash in slot 0 already stops tarvok, so the
  // message gives the slot that ended the run and not the slot of the name asked for.
  EXPECT_EQ(result.err, "vok: c.tvk: x*y: not extracted by tarvok (a refused name at slot 0)\n");
  fs::create_directory(dir / "out");
  result = vok({"extract", "-v", "-C", "out", "--exclude=*.TXT", "ok.tvk"});
  EXPECT_EQ(result.out, "x*y\nz\n");
  EXPECT_EQ(result.status, 0);
  // The snapshot covers the whole directory, so it also shows that neither *.TXT name was written.
  EXPECT_EQ(testing_support::snapshot(dir / "out"), (Files{{"x*y", member(3)}, {"z", member(4)}}));
}

// With this option the first member of a name wins, the reverse of a plain extract: writing slot 0
// makes ONE.TXT an existing file, so slot 2 is skipped. Skipping is silent and leaves the status
// at 0, whereas -k reports each kept file and ends with 1.
TEST_F(VokSelect, SkipOldFilesMakesReRunsSucceed) {
  fs::create_directory(dir / "out");
  write("out/TWO.TXT", bytes_of("mine"));
  RunResult result = vok({"extract", "-v", "-C", "out", "--skip-old-files", "ok.tvk"});
  // The first ONE.TXT is written, the second skipped; TWO.TXT is left alone.
  EXPECT_EQ(result.out, "ONE.TXT\nx*y\nz\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read("out/ONE.TXT"), member(0));
  EXPECT_EQ(read("out/TWO.TXT"), bytes_of("mine"));
  result = vok({"extract", "-C", "out", "--skip-old-files", "ok.tvk"});  // again, under set -e
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The two options ask for different outcomes on the same existing file, so giving both is a
  // usage error.
  result = vok({"extract", "-k", "--skip-old-files", "ok.tvk"});
  EXPECT_EQ(result.status, 2);
}

// Sizes cycle through 0, 16 and 32 bytes, whole paragraphs that need no --pad. The last file,
// f99999, is empty because 99999 is a multiple of 3, so the large container also ends on an empty
// member.
TEST_F(VokSelect, PackTakesListsDirectoriesAndNames) {
  fs::create_directory(dir / "in");
  std::string list;
  Files expected;
  for (int i = 0; i < 100000; ++i) {
    const std::string name = "f" + std::to_string(i);
    const Bytes bytes = pattern(16 * static_cast<std::size_t>(i % 3), static_cast<unsigned>(i));
    write("in/" + name, bytes);
    list += "in/" + name + "\n";
    expected[name] = bytes;
  }
  write("list", bytes_of(list + "\n"));  // an empty line is skipped
  RunResult result = vok({"pack", "-o", "big.tvk", "-T", "list"});
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(result.status, 0);
  fs::create_directory(dir / "out");
  // tarvok writes into its working directory, so it runs inside out, and the container is named
  // from there. Its result is dropped; the snapshot of all the files decides.
  RunOptions in_out;
  in_out.cwd = dir / "out";
  (void)tarvok({"../big.tvk"}, in_out);
  EXPECT_EQ(testing_support::snapshot(dir / "out"), expected);
  // -C and --name act on what follows them.
  fs::remove_all(dir / "out");
  // --name covers only the next file, so f2 keeps its own name between FIRST and LAST. in/f1 comes
  // before -C and is found from the test directory, f2 and f4 after it from in. Offsets follow the
  // sizes: 512 + 16 = 528, then 528 + 32 = 560.
  result = vok({"pack", "-o", "named.tvk", "--name=FIRST", "in/f1", "-C", "in", "f2", "--name=LAST", "f4"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(vok({"list", "named.tvk"}).out, "0 512 16 FIRST\n1 528 32 f2\n2 560 16 LAST\n");
}

TEST_F(VokSelect, AFileThatChangesWhilePackedFailsThePack) {
  write("first", pattern(64, 8));
  write("second", pattern(64, 9));
  // The first copy cuts the second file, which was sized already.
  RunOptions options;
  // The fault is set through the environment of the child process, so the same options serve both
  // commands in the loop.
  testing_support::inject(options, "cut", 16);
  options.environment.emplace_back("TARVOK_TEST_SHIM_FILE", (dir / "second").string());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"pack", "-o", "c2.tvk", "first", "second"},
                                               std::vector<std::string>{"blob", "pack", "B", "first", "second"}}) {
    // The run before has cut this file, so it is put back to 64 bytes; otherwise the second
    // command would size a file that is already short and see no change.
    write("second", pattern(64, 9));
    const RunResult result = vok(args, options);
    EXPECT_EQ(result.err, "vok: second: changed while packing\n") << args[0];
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_FALSE(fs::exists(dir / "c2.tvk"));
    EXPECT_FALSE(fs::exists(dir / "B.dat"));
    // A failed pack must leave neither a finished output nor a temporary file behind.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
}

// Findings come in directory order and a member that matches prints nothing. Status 0 means no
// difference, 1 a difference, and 2 a directory or container that cannot be used.
TEST_F(VokSelect, DiffComparesWithADirectory) {
  write("d.tvk", pack({{"SAME", pattern(32, 2)},
                       {"GONE", pattern(16, 3)},
                       {"SHORT", pattern(32, 4)},
                       {"MIDDLE", pattern(48, 5)},
                       {"FIFO", pattern(16, 6)},
                       {"LINK", pattern(16, 7)}}));
  fs::create_directory(dir / "tree");
  write("tree/SAME", pattern(32, 2));
  write("tree/SHORT", pattern(16, 4));
  Bytes changed = pattern(48, 5);
  // Flips one bit at index 20; diff counts bytes from 1, so it reports byte 21.
  changed[20] ^= 1;
  write("tree/MIDDLE", changed);
  ASSERT_EQ(mkfifo((dir / "tree/FIFO").c_str(), 0644), 0);
  // The link leads to a regular file, yet it is reported as not regular, which shows that diff
  // does not follow it.
  fs::create_symlink("SAME", dir / "tree/LINK");
  // Only members are looked up, so a file that exists in the directory alone is never mentioned.
  write("tree/EXTRA", bytes_of("not a member"));
  RunResult result = vok({"diff", "-C", "tree", "d.tvk"});
  EXPECT_EQ(result.out,
            "GONE: missing\n"
            "SHORT: size differs (member 32, file 16)\n"
            "MIDDLE: contents differ at byte 21\n"
            "FIFO: not a regular file\n"
            "LINK: not a regular file\n");
  EXPECT_EQ(result.status, 1);
  result = vok({"diff", "--json", "-C", "tree", "d.tvk", "MIDDLE"});
  EXPECT_EQ(result.out,
            "{\"input\":\"d.tvk\",\"name\":\"MIDDLE\",\"kind\":\"contents\",\"byte\":21}\n");
  result = vok({"diff", "-C", "tree", "d.tvk", "SAME"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  result = vok({"diff", "-C", "nowhere", "d.tvk"});
  EXPECT_EQ(result.status, 2);
  result = vok({"diff", "-C", "tree", "missing.tvk"});
  EXPECT_EQ(result.status, 2);
  // A member tarvok never reaches (after check 51) is said so.
  write("bad.tvk", build_container({{"SAME", 0}, {"X", 2}, {"LATE", 100}}, 101, pattern(32, 2)));
  // X starts at paragraph 2 and runs to 100, far past the 32 bytes of data, so tarvok stops at
  // slot 1. X itself is reached and compared, hence missing; LATE lies behind the stop.
  result = vok({"diff", "-C", "tree", "bad.tvk"});
  EXPECT_EQ(result.out, "X: missing\n"
                        "LATE: not extracted by tarvok (check 51 at slot 1)\n");
}

TEST_F(VokSelect, CompletionOffersMemberNames) {
  const std::string script = std::string(TOOLS_DIR) + "/vok-completion.bash";
  // Runs the completion function outside an interactive shell: the words go unquoted into
  // COMP_WORDS, `current` is the index of the word being completed with vok as 0, and the replies
  // are printed one per line. With no reply, printf still prints one empty line.
  const auto complete = [&](const std::string& words, int current) {
    RunOptions options;
    options.cwd = dir.path();
    // Puts the directory of the vok under test first, so that a vok called by the script is this
    // one and not an installed one.
    options.environment.emplace_back(
        "PATH", fs::path(VOK_BINARY).parent_path().string() + ":/usr/bin:/bin");
    return testing_support::run_program(
        "/bin/bash",
        {"-c", "source '" + script + "'; COMP_WORDS=(" + words + "); COMP_CWORD=" +
                   std::to_string(current) + "; _vok; printf '%s\\n' \"${COMPREPLY[@]}\""},
        options);
  };
  EXPECT_EQ(complete("vok cat ok.tvk O", 3).out, "ONE.TXT\n");  // once, though held twice
  // The star comes back with a backslash, so that the shell takes the completed word literally and
  // does not expand it.
  EXPECT_EQ(complete("vok extract -C out ok.tvk x", 5).out, "x\\*y\n");
  write("B.dat", Bytes{});
  // Only B.dat exists; the blob is offered by its base name, which is what the blob commands take.
  EXPECT_EQ(complete("vok blob list B", 3).out, "B\n");
  fs::create_directory(dir / "subdir");
  // Option and value form one word here, so the reply has to repeat the option in front of the
  // directory.
  EXPECT_EQ(complete("vok extract --directory=sub", 2).out, "--directory=subdir\n");
  EXPECT_EQ(complete("vok mo", 1).out, "mount\n");
  EXPECT_EQ(complete("vok blob mount B", 3).out, "B\n");
  EXPECT_EQ(complete("vok blob mount B sub", 4).out, "subdir\n");
  // A directory once: its slash comes from readline, not twice.
  EXPECT_EQ(complete("vok blob list sub", 3).out, "subdir\n");
  EXPECT_EQ(complete("vok mount -o allow_o", 3).out, "allow_other\n");
  EXPECT_EQ(complete("vok mount --for", 2).out, "--foreground\n");
}

}  // namespace
}  // namespace vok_e2e
