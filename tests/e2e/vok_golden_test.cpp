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
      {"pack"}, {"add"}, {"delete"}, {"rename"}, {"blob"}, {"blob", "list"}, {"blob", "check"},
      {"blob", "pack"}, {"blob", "mount"}};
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

namespace vok_e2e {

namespace {

// The edges of check's rules, one container each.
TEST_F(VokGolden, TheEdgesOfCheck) {
  struct Case {
    const char* what;
    Bytes container;
    std::string out;
    int status;
  };
  Bytes empty_last = pack({{"A", pattern(16, 6)}, {"E", {}}});
  Bytes sixteen = empty_last;
  sixteen.resize(sixteen.size() + 16, 0x20);
  Bytes seventeen = empty_last;
  seventeen.resize(seventeen.size() + 17, 0x20);
  const std::vector<Case> cases = {
      // After an empty last member, 16 bytes may follow (a closing slot's
      // worth); 17 are part of no member.
      {"16 after an empty member", sixteen, "", 0},
      {"17 after an empty member", seventeen,
       "c.tvk: slot 2: note: 17 bytes after the last member are part of no member (trailing-bytes)\n", 0},
      // 0x08000000 paragraphs is 2 GiB: no wrap, but past the end.
      {"a closing field of 0x08000000", build_container({{"A", 0}}, 0x08000000, pattern(16, 7)),
       "c.tvk: slot 0: error: check 51 at slot 0 (byte 0): the member's data do not lie within the "
       "container (check-51)\n",
       1},
      {"a closing field of 0x10000001",
       build_container({{"A", 0}}, 0x10000001, pattern(16, 7)),
       "c.tvk: slot 1: error: the offset field 0x10000001 has its top four bits set: it wraps to byte 16 "
       "of the data area (offset-wrap)\n",
       1},
      // Case folding is of a to z only.
      {"z and Z", pack({{"z", pattern(16, 8)}, {"Z", pattern(16, 9)}}),
       "c.tvk: slot 1: error: Z: equals the name of slot 0 ignoring case; on Windows this member "
       "replaces it (case-duplicate)\n",
       1},
      {"{ and [, ` and @", pack({{"{", pattern(16, 8)}, {"[", pattern(16, 9)}, {"`", pattern(16, 10)},
                                 {"@", pattern(16, 11)}}),
       "", 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    write("c.tvk", row.container);
    const RunResult result = vok({"check", "c.tvk"});
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.status, row.status);
  }
  // Ends 4, 4, 10 of a 10-byte blob: a sound blob with an empty piece.
  write("B.dat", pattern(10, 12));
  write("B.len", lensplit_e2e::index_of({4, 4, 10}));
  RunResult result = vok({"blob", "check", "--strict", "B"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  result = vok({"blob", "list", "B"});
  EXPECT_EQ(result.out, "0 B.000 0 4 4\n1 B.001 4 4 0\n2 B.002 4 10 6\n");
}

}  // namespace

}  // namespace vok_e2e
