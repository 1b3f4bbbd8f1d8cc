// vok's command lines in every form the README and the manual list, and
// what pack and blob pack take and refuse: exact output, status and files.

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "faults_fixture.hpp"
#include "vok_fixture.hpp"

namespace vok_e2e {

namespace {

// Supplies containers whose file or member names begin with a dash, so that tests can tell
// operands from options.
class VokCommandLine : public Vok {
 protected:
  void SetUp() override {
    // The offsets expected below follow from this layout: data starts at 512, so A lies at 512 and
    // -x at 512 + 16 = 528.
    write("c.tvk", pack({{"A", pattern(16, 1)}, {"-x", pattern(16, 2)}}));
    write("-odd.tvk", pack({{"B", pattern(16, 3)}}));
    fs::create_directory(dir / "out");
  }
};

// A nonempty `command` carries its own trailing space: "cat " gives "Try 'vok cat --help'", while
// "" gives "Try 'vok --help'" with a single space.
std::string usage(const std::string& command, const std::string& message) {
  return "vok: " + message + "\nTry 'vok " + command + "--help' for more information.\n";
}

TEST_F(VokCommandLine, EveryFormOfOptionsAndOperands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::string extracted;  // a file that must then be in out/
  };
  const std::string a = text_of(pattern(16, 1));
  // Status 2 goes with a malformed command line and a usage hint. Status 1 is for a well-formed
  // request that cannot be met, such as --index=3 in a container with slots 0 and 1. Listing rows
  // print slot, offset, size and name.
  const std::vector<Case> cases = {
      // Values attached, separate, last, bundled.
      {{"extract", "c.tvk", "--directory", "out"}, 0, "", "", "A"},
      {{"extract", "c.tvk", "--directory=out"}, 0, "", "", "A"},
      {{"extract", "-Cout", "c.tvk"}, 0, "", "", "A"},
      {{"extract", "c.tvk", "-C", "out"}, 0, "", "", "A"},
      {{"extract", "-vCout", "c.tvk", "A"}, 0, "A\n", "", "A"},
      {{"extract", "-v", "--dir", "out", "c.tvk", "--", "-x"}, 0, "-x\n", "", "-x"},
      // "--" ends the options; "-" alone is an operand.
      {{"list", "--", "-odd.tvk"}, 0, "0 512 16 B\n", "", ""},
      {{"cat", "c.tvk", "--", "-x"}, 0, text_of(pattern(16, 2)), "", ""},
      {{"cat", "c.tvk", "-x"}, 2, "", usage("cat ", "unknown option '-x'"), ""},
      {{"list", "--member", "A", "c.tvk"}, 0, "0 512 16 A\n", "", ""},
      {{"list", "c.tvk", "--member=-x"}, 0, "1 528 16 -x\n", "", ""},
      {{"list", "--index", "1", "c.tvk"}, 0, "1 528 16 -x\n", "", ""},
      {{"list", "--index=0-1", "--exclude", "-*", "c.tvk"}, 0, "0 512 16 A\n", "", ""},
      // Missing values and operands.
      {{"extract", "c.tvk", "-C"}, 2, "", usage("extract ", "option '-C' needs a value"), ""},
      {{"extract", "c.tvk", "--directory"}, 2, "", usage("extract ", "option '--directory' needs a value"),
       ""},
      {{"pack", "A", "-o"}, 2, "", usage("pack ", "option '-o' needs a value"), ""},
      {{"pack", "--name"}, 2, "", usage("pack ", "option '--name' needs a value"), ""},
      {{"list", "c.tvk", "-T"}, 2, "", usage("list ", "option '-T' needs a value"), ""},
      {{"list", "c.tvk", "--index"}, 2, "", usage("list ", "option '--index' needs a value"), ""},
      {{"list", "--index=2-1", "c.tvk"}, 2, "", usage("list ", "bad index '2-1'"), ""},
      {{"list", "--index=3", "c.tvk"}, 1, "", "vok: c.tvk: index 3: no such member\n", ""},
      {{"blob", "pack", "B"}, 2, "", usage("blob pack ", "a base path B and at least one file are needed"), ""},
      {{"cat", "c.tvk"}, 2, "", usage("cat ", "a container and at least one name are needed"), ""},
      {{"list", "--json=yes", "c.tvk"}, 2, "", usage("list ", "option '--json' takes no value"), ""},
      {{"list", "--nope", "c.tvk"}, 2, "", usage("list ", "unknown option '--nope'"), ""},
      {{"blob"}, 2, "", usage("blob ", "no blob command given"), ""},
      {{"blob", "nope"}, 2, "", usage("blob ", "unknown blob command 'nope'"), ""},
      {{}, 2, "", usage("", "no command given"), ""},
  };
  for (const Case& row : cases) {
    // Names the arguments in any failure message, since all rows share the same checks.
    SCOPED_TRACE(testing::PrintToString(row.args));
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    // Rows that extract nothing leave this field empty and skip the check.
    if (!row.extracted.empty()) {
      EXPECT_TRUE(fs::exists(dir / "out" / row.extracted));
    }
    // Several rows extract the same A, so `out` is emptied after each one. Otherwise a file left
    // by an earlier row could satisfy a later row that extracted nothing.
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
  }
  // A CONTAINER "-" is standard input.
  RunOptions piped;
  const Bytes container = pack({{"P", pattern(16, 4)}});
  // The container's bytes become the child's standard input, so no file of this name or content is
  // needed on disk.
  piped.stdin_data.assign(container.begin(), container.end());
  EXPECT_EQ(vok({"list", "-"}, piped).out, "0 512 16 P\n");
}

TEST_F(VokCommandLine, PackRefusesWhatExistsButCannotBeHeld) {
  // Every file exists, so that each is refused for its name or size, not
  // for being missing.
  struct Case {
    // Sizes are 64-bit because the limits under test lie at 4 GiB: 4 << 30 is 2^32, one more than
    // a 32-bit offset can hold. g1 and g2 are 2 GiB each, so only their sum reaches the limit and
    // the second file is the one named.
    std::vector<std::pair<std::string, std::uint64_t>> files;  // name, size (sparse)
    std::vector<std::string> args;
    std::string err;
  };
  // Each refusal is said, then one closing line.
  const std::vector<Case> cases = {
      {{{"ThirteenBytes", 16}}, {"pack", "-o", "n.tvk", "ThirteenBytes"},
       "vok: ThirteenBytes: its name ThirteenBytes is longer than 12 bytes\n"
       "vok: 1 file refused; nothing written\n"},
      {{{"CON", 16}}, {"pack", "-o", "n.tvk", "CON"}, "vok: CON: Windows takes this name for a device\n"
       "vok: 1 file refused; nothing written\n"},
      {{{"a.", 16}}, {"pack", "-o", "n.tvk", "a."}, "vok: a.: Windows drops a trailing dot or space from it\n"
       "vok: 1 file refused; nothing written\n"},
      {{{"a?b", 16}}, {"pack", "-o", "n.tvk", "a?b"},
       "vok: a?b: Windows file names cannot hold < > \" | ? * or control bytes\n"
       "vok: 1 file refused; nothing written\n"},
      {{{"odd", 17}}, {"pack", "-o", "n.tvk", "odd"},
       "vok: odd: its size, 17 bytes, is not a whole number of 16-byte paragraphs (--pad pads it)\n"
       "vok: 1 file refused; nothing written\n"},
      // The next offset would reach into a 12-byte name's 13th byte.
      {{{"big", std::uint64_t{256} << 20}, {"twelve_bytes", 16}}, {"pack", "-o", "n.tvk", "big", "twelve_bytes"},
       "vok: twelve_bytes: a 12-byte name needs the next member to start within 256 MiB of the data "
       "area, or the next offset gives it a 13th byte\n"},
      {{{"huge", std::uint64_t{4} << 30}}, {"pack", "-o", "n.tvk", "huge"},
       "vok: huge: the files up to this one hold more than the container's 32-bit offsets reach (4 GiB)\n"},
      {{{"g1", std::uint64_t{2} << 30}, {"g2", std::uint64_t{2} << 30}}, {"blob", "pack", "N", "g1", "g2"},
       "vok: g2: the files up to this one hold more than the index's 32-bit offsets reach (4 GiB)\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.err);
    for (const auto& [name, size] : row.files) {
      write(name, {});
      // Extending an empty file sets its size without writing data, so on a file system with
      // sparse files even the 4 GiB row takes almost no space or time.
      fs::resize_file(dir / name, size);
    }
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.err, row.err);
    // These command lines are well formed, so the status is 1 and not the 2 of a usage error.
    EXPECT_EQ(result.status, 1);
    // Refused before anything is written.
    for (const char* output : {"n.tvk", "N.dat", "N.len"}) EXPECT_FALSE(fs::exists(dir / output)) << output;
    for (const auto& file : row.files) fs::remove(dir / file.first);
  }
  // The same 12-byte name before the large file, and a FIFO, are taken.
  write("twelve_bytes", pattern(16, 5));
  // Listed last in the command below, so twelve_bytes comes first and the member after it starts
  // at 528, close to the beginning of the data.
  write("big", {});
  fs::resize_file(dir / "big", std::uint64_t{1} << 20);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  RunOptions options;
  // Declared outside the callback so that the feeder outlives it and can go on writing while vok
  // reads.
  std::optional<faults::FifoFeeder> feeder;
  // Opening a FIFO normally blocks until the other end is opened too, so the feeder has to start
  // while vok is running, not before.
  options.while_running = [&] { feeder.emplace(dir / "fifo", pattern(32, 6)); };
  const RunResult packed = vok({"pack", "-o", "n.tvk", "twelve_bytes", "fifo", "big"}, options);
  // Ends the feeder once vok has finished, before the results are checked.
  feeder.reset();
  EXPECT_EQ(packed.err, "");
  EXPECT_EQ(packed.status, 0);
  // Each offset is the previous one plus the previous size: 512 + 16 = 528, then 528 + 32 = 560.
  // The FIFO's 32 bytes are known only from reading it, as a FIFO has no file size to ask for.
  EXPECT_EQ(vok({"list", "n.tvk"}).out, "0 512 16 twelve_bytes\n1 528 32 fifo\n2 560 1048576 big\n");
}

TEST_F(VokCommandLine, OutputsTakeTheUmaskAndMayLieInADirectory) {
  write("f", pattern(32, 7));
  fs::create_directory(dir / "sub");
  // A common mask, one that clears nothing, and one that clears all bits for group and others.
  for (const unsigned mask : {022U, 0U, 077U}) {
    SCOPED_TRACE(mask);
    RunOptions options;
    options.umask = mask;
    ASSERT_EQ(vok({"pack", "-o", "sub/c.tvk", "f"}, options).status, 0);
    ASSERT_EQ(vok({"blob", "pack", "sub/B", "f"}, options).status, 0);
    ASSERT_EQ(vok({"extract", "-C", "out", "sub/c.tvk"}, options).status, 0);
    // Gives 0644, 0666 and 0600 for the three masks. An output made through a private temporary
    // file of mode 0600 would fail the first two unless its mode were set afterwards.
    const auto expected = static_cast<fs::perms>(0666 & ~mask);
    for (const char* output : {"sub/c.tvk", "sub/B.dat", "sub/B.len", "out/f"}) {
      EXPECT_EQ(fs::status(dir / output).permissions(), expected) << output;
    }
    // Each mask must meet outputs that do not exist yet, since permissions under a umask are
    // decided when a file is created.
    for (const char* output : {"sub/c.tvk", "sub/B.dat", "sub/B.len", "out/f"}) fs::remove(dir / output);
  }
  // The loop removed its outputs, so they are made once more for the listing. This also runs
  // without an explicit umask.
  ASSERT_EQ(vok({"pack", "-o", "sub/c.tvk", "f"}).status, 0);
  ASSERT_EQ(vok({"blob", "pack", "sub/B", "f"}).status, 0);
  // Only the outputs: no temporary is left in the directory.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "sub")) left.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no specified order, so the names are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"B.dat", "B.len", "c.tvk"}));
  // With a single input, the data file holds exactly that file's bytes, with nothing added before
  // or after.
  EXPECT_EQ(read("sub/B.dat"), pattern(32, 7));
}

}  // namespace

}  // namespace vok_e2e
