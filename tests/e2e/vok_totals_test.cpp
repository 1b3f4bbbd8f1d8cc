// -v, -q and --totals where they mean something: -v names each member as it
// is handled, -q silences notes but never errors, --totals ends with one
// line on standard error; none of them changes the data.

#include <regex>

#include "vok_fixture.hpp"

namespace vok_e2e {
namespace {

class VokTotals : public Vok {
 protected:
  void SetUp() override {
    write("A", pattern(32, 1));
    write("B", pattern(48, 2));
    ASSERT_EQ(vok({"pack", "-o", "c.tvk", "A", "B"}).status, 0);
  }
};

TEST_F(VokTotals, EveryCommandThatHandlesMembersCountsThem) {
  fs::create_directory(dir / "out");
  ASSERT_EQ(vok({"blob", "pack", "P", "A", "B"}).status, 0);
  struct Row {
    std::vector<std::string> args;
    std::string totals;  // the line, less its time
  };
  const std::vector<Row> rows = {
      {{"list", "--totals", "c.tvk"}, "vok: totals: 2 members, 80 bytes, "},
      {{"check", "--totals", "c.tvk"}, "vok: totals: 2 members, 80 bytes, "},
      {{"extract", "--totals", "-C", "out", "c.tvk"}, "vok: totals: 2 members, 80 bytes, "},
      {{"diff", "--totals", "-C", "out", "c.tvk"}, "vok: totals: 2 members, 80 bytes, "},
      {{"pack", "--totals", "-o", "d.tvk", "A"}, "vok: totals: 1 member, 32 bytes, "},
      {{"blob", "list", "--totals", "P"}, "vok: totals: 2 pieces, 80 bytes, "},
      {{"blob", "pack", "--totals", "Q", "B"}, "vok: totals: 1 file, 48 bytes, "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(result.err.starts_with(row.totals)) << result.err;
    EXPECT_TRUE(std::regex_match(result.err.substr(row.totals.size()), std::regex("[0-9]+\\.[0-9]{2} s\n")))
        << result.err;
    // The data are those of the same command without it.
    std::vector<std::string> plain;
    for (const std::string& arg : row.args) {
      if (arg != "--totals") plain.push_back(arg);
    }
    if (plain.front() != "pack" && plain.front() != "blob") {
      EXPECT_EQ(vok(plain).out, result.out);
    }
  }
}

// Not on a pipe unless asked; asked, one line at each tenth of the bytes.
TEST_F(VokTotals, ProgressOnAPipeIsALineAtEachTenth) {
  std::vector<std::string> args = {"pack", "-o", "p.tvk"};
  for (int i = 0; i < 20; ++i) {
    write("f" + std::to_string(i), pattern(1600, static_cast<unsigned>(i)));
    args.push_back("f" + std::to_string(i));
  }
  EXPECT_EQ(vok(args).err, "");
  args.at(2) = "q.tvk";
  args.emplace_back("--progress");
  const RunResult result = vok(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read("p.tvk"), read("q.tvk"));
  const std::regex line("vok: (\\d+)% (\\d+) of 20 members, 0\\.\\d MB of 0\\.0 MB, \\d+\\.\\d MB/s(, \\d+ s left)?");
  std::vector<int> percents;
  for (std::size_t at = 0; at < result.err.size();) {
    const std::size_t end = result.err.find('\n', at);
    std::smatch match;
    const std::string text = result.err.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    percents.push_back(std::stoi(match[1]));
    at = end + 1;
  }
  // Each tenth once, in order, up to the whole.
  ASSERT_EQ(percents.size(), 10U);
  for (std::size_t i = 0; i < percents.size(); ++i) EXPECT_EQ(percents[i] / 10, static_cast<int>(i) + 1);
}

// Bytes are member bytes for every command: pack --pad counts the padding
// that list and extract count.
TEST_F(VokTotals, PackListAndExtractCountTheSameBytes) {
  write("odd", pattern(17, 3));
  const auto bytes_of_totals = [](const std::string& err) {
    const std::size_t at = err.find("vok: totals: 1 member, ");
    return at == std::string::npos ? std::string() : err.substr(at, err.find(" bytes", at) - at);
  };
  const std::string packed = bytes_of_totals(vok({"pack", "--pad", "-q", "--totals", "-o", "odd.tvk", "odd"}).err);
  EXPECT_EQ(packed, "vok: totals: 1 member, 32");
  EXPECT_EQ(bytes_of_totals(vok({"list", "--totals", "odd.tvk"}).err), packed);
  fs::create_directory(dir / "odd-out");
  EXPECT_EQ(bytes_of_totals(vok({"extract", "--totals", "-C", "odd-out", "odd.tvk"}).err), packed);
}

// Whatever the share of the directory, a whole walk ends at 100 %, and on a
// pipe the last line says so.
TEST_F(VokTotals, ProgressEndsAtTheWholeWithALastLine) {
  std::vector<testing_support::Member> members;
  for (int i = 0; i < 3000; ++i) members.push_back({"m" + std::to_string(i), pattern(16, static_cast<unsigned>(i))});
  write("big.tvk", pack(members));
  fs::create_directory(dir / "out");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", "--progress", "-C", "out", "big.tvk"}, {"check", "--progress", "big.tvk"}}) {
    const RunResult result = vok(args);
    EXPECT_EQ(result.status, 0) << args[0];
    ASSERT_TRUE(result.err.ends_with("\n")) << args[0];
    const std::size_t last = result.err.rfind('\n', result.err.size() - 2);
    const std::string line = result.err.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_TRUE(line.starts_with("vok: 100% 3,000 members, ")) << args[0] << ": " << line;
    EXPECT_EQ(result.err.find("vok: 100%"), result.err.rfind("vok: 100%")) << args[0] << ": one last line";
  }
}

TEST_F(VokTotals, VerboseNamesMembersAndQuietDropsNotes) {
  fs::create_directory(dir / "out");
  ASSERT_EQ(vok({"extract", "-C", "out", "c.tvk"}).status, 0);
  EXPECT_EQ(vok({"check", "-v", "c.tvk"}).out, "c.tvk: slot 0: member A\nc.tvk: slot 1: member B\n");
  EXPECT_EQ(vok({"diff", "-v", "-C", "out", "c.tvk"}).out, "A: same\nB: same\n");
  for (const char* command : {"check", "diff"}) {
    const RunResult result = vok({command, "-v", "--json", "c.tvk"});
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_TRUE(result.err.starts_with("vok: -v names members in text only, not with --json\n")) << command;
  }
  // A note (bytes after the last member) goes with -q; an error never does.
  Bytes trailing = read("c.tvk");
  trailing.resize(trailing.size() + 32, 0);
  write("t.tvk", trailing);
  EXPECT_EQ(vok({"check", "t.tvk"}).out,
            "t.tvk: slot 2: note: 32 bytes after the last member are part of no member (trailing-bytes)\n");
  RunResult result = vok({"check", "-q", "t.tvk"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(vok({"check", "-q", "--strict", "t.tvk"}).status, 1);
  write("dup.tvk", pack({{"x", pattern(16, 1)}, {"x", pattern(16, 2)}}));
  result = vok({"check", "-q", "dup.tvk"});
  EXPECT_EQ(result.out, "dup.tvk: slot 1: error: x: slot 0 has this name too; this member replaces it (duplicate-name)\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace vok_e2e
