// What vok prints, pinned whole: every command's --help and --version, and
// every finding and listing form (text and JSON) of hostile containers and
// blobs, against the files in tests/golden; JSON lines are also parsed by a
// real JSON parser.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lensplit_fixture.hpp"
#include "vok_fixture.hpp"

namespace vok_e2e {

namespace {

using lensplit_e2e::index_of;
using testing_support::Slot;

std::string golden(const std::string& name) {
  std::ifstream in(std::string(GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "no golden file " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class VokGolden : public Vok {
 protected:
  // Every line of `lines` parsed as one JSON value, by Python's parser.
  void expect_json_lines(const std::string& lines) {
    RunOptions options;
    options.stdin_data = lines;
    const RunResult parsed = testing_support::run_program(
        "/usr/bin/python3",
        {"-c", "import json, sys\n"
               "for line in sys.stdin.read().split('\\n')[:-1]:\n"
               "    value = json.loads(line)\n"
               "    assert isinstance(value, dict), line\n"
               "print('parsed')\n"},
        options);
    EXPECT_EQ(parsed.out, "parsed\n") << parsed.err;
  }

  // The hostile containers: every finding kind of vok check.
  void write_containers() {
    // A name of each kind check finds; slot 10's field wraps, and its top
    // byte is the 13th name byte of slot 9; slot 11's data lie past the end.
    const std::vector<Slot> slots = {
        {"\xff", 0},  {"a:b", 1},          {"CON", 2},  {"x.", 3},   {"a*b", 4},   {"twelve_bytes", 5},
        {"DUP", 6},   {"DUP", 7},          {"dup", 8},  {"wrap_12bytes", 9}, {"LATE", 0x1000000A},
        {"FAR", 11}};
    write("f.tvk", build_container(slots, 200, pattern(12 * 16, 1)));
    Bytes trailing = pack({{"A", pattern(16, 2)}});
    trailing.resize(trailing.size() + 20, 0x55);
    write("t.tvk", trailing);
    write("e.tvk", Bytes{});
    Bytes cut = pack({{"G", pattern(16, 3)}, {"H", pattern(16, 4)}});
    cut.resize(24);
    write("c44.tvk", cut);
    cut.resize(3);
    write("c39.tvk", cut);
  }
};

TEST_F(VokGolden, HelpAndVersionOfEveryCommand) {
  const std::vector<std::vector<std::string>> commands = {
      {},      {"list"}, {"check"}, {"cat"},          {"extract"},     {"diff"},         {"mount"},
      {"pack"}, {"blob"}, {"blob", "list"}, {"blob", "check"}, {"blob", "pack"}, {"blob", "mount"}};
  for (const auto& command : commands) {
    std::string name = "vok";
    for (const std::string& word : command) name += "-" + word;
    SCOPED_TRACE(name);
    for (const char* flag : {"--help", "-h"}) {
      std::vector<std::string> args = command;
      args.emplace_back(flag);
      const RunResult result = vok(args);
      EXPECT_EQ(result.out, golden("help/" + name + ".txt"));
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
    }
    std::vector<std::string> args = command;
    args.emplace_back("--version");
    const RunResult result = vok(args);
    EXPECT_EQ(result.out, golden("version.txt"));
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(VokGolden, EveryFindingOfCheck) {
  write_containers();
  const std::vector<std::string> containers = {"f.tvk", "t.tvk", "e.tvk", "c44.tvk", "c39.tvk"};
  std::vector<std::string> args = {"check"};
  args.insert(args.end(), containers.begin(), containers.end());
  RunResult result = vok(args);
  EXPECT_EQ(result.out, golden("check.txt"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  args.emplace_back("--json");
  result = vok(args);
  EXPECT_EQ(result.out, golden("check.json"));
  EXPECT_EQ(result.status, 1);
  expect_json_lines(result.out);
  // Notes alone pass, unless --strict.
  EXPECT_EQ(vok({"check", "t.tvk"}).status, 0);
  EXPECT_EQ(vok({"check", "--strict", "t.tvk"}).status, 1);
}

TEST_F(VokGolden, EveryListingForm) {
  write_containers();
  RunResult result = vok({"list", "f.tvk", "t.tvk", "c44.tvk"});
  EXPECT_EQ(result.out, golden("list.txt"));
  EXPECT_EQ(result.err, golden("list.err"));
  EXPECT_EQ(result.status, 1);
  result = vok({"list", "--json", "f.tvk", "t.tvk", "c44.tvk"});
  EXPECT_EQ(result.out, golden("list.json"));
  EXPECT_EQ(result.err, golden("list.err"));
  EXPECT_EQ(result.status, 1);
  expect_json_lines(result.out);
}

TEST_F(VokGolden, EveryFindingAndListingOfABlob) {
  const Bytes blob = pattern(1000, 5);
  // Pieces, an empty one, then an entry before the previous end, one past
  // the blob, and three trailing index bytes.
  Bytes index = index_of({100, 100, 600, 500, 2000});
  index.insert(index.end(), {1, 2, 3});
  write("B.dat", blob);
  write("B.len", index);
  // A sound blob whose last piece ends before the blob does.
  write("U.dat", blob);
  write("U.len", index_of({10, 990}));
  for (const char* base : {"B", "U"}) {
    SCOPED_TRACE(base);
    const std::string name = std::string("blob-") + base;
    RunResult result = vok({"blob", "list", base});
    EXPECT_EQ(result.out, golden(name + ".list.txt"));
    EXPECT_EQ(result.err, golden(name + ".list.err"));
    result = vok({"blob", "list", "--json", base});
    EXPECT_EQ(result.out, golden(name + ".list.json"));
    expect_json_lines(result.out);
    result = vok({"blob", "check", base});
    EXPECT_EQ(result.out, golden(name + ".check.txt"));
    EXPECT_EQ(result.err, "");
    result = vok({"blob", "check", "--json", base});
    EXPECT_EQ(result.out, golden(name + ".check.json"));
    expect_json_lines(result.out);
  }
  EXPECT_EQ(vok({"blob", "list", "B"}).status, 1);
  EXPECT_EQ(vok({"blob", "check", "B"}).status, 1);
  EXPECT_EQ(vok({"blob", "list", "U"}).status, 0);
  EXPECT_EQ(vok({"blob", "check", "U"}).status, 0);
  EXPECT_EQ(vok({"blob", "check", "--strict", "U"}).status, 1);
}

}  // namespace

}  // namespace vok_e2e
