// vok pack of directories: walked depth first in bytewise order, links and
// special files skipped and said, names from the base name, a NAME<TAB>PATH
// list or tar's --transform rules, and every refusal said before one
// closing line.

#include <sys/stat.h>

#include "vok_fixture.hpp"

namespace vok_e2e {
namespace {

class VokPackTree : public Vok {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "d/sub/deeper");
    write("d/b.bin", pattern(16, 1));
    write("d/A.bin", pattern(32, 2));
    write("d/sub/Zed", pattern(16, 3));
    write("d/sub/deeper/x_y_z", pattern(48, 4));
  }

  // The member names of the container `name`, in order.
  std::string names_in(const std::string& name) {
    std::string names;
    const std::string listing = vok({"list", name}).out;
    for (std::size_t at = 0; at < listing.size();) {
      const std::size_t end = listing.find('\n', at);
      const std::string line = listing.substr(at, end - at);
      std::size_t field = 0;
      for (int i = 0; i < 3; ++i) field = line.find(' ', field) + 1;
      names += line.substr(field) + "\n";
      at = end + 1;
    }
    return names;
  }
};

TEST_F(VokPackTree, ADirectoryIsWalkedInBytewiseOrderAndWhatIsNotAFileIsSkipped) {
  fs::create_symlink("b.bin", dir / "d/sub/link");
  ASSERT_EQ(::mkfifo((dir / "d/fifo").c_str(), 0600), 0);
  RunResult result = vok({"pack", "-o", "c.tvk", "d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "vok: d/fifo: not a regular file; skipped\n"
            "vok: d/sub/link: a symbolic link, not followed; skipped\n");
  // Bytewise: upper case before lower case, Zed before deeper.
  EXPECT_EQ(names_in("c.tvk"), "A.bin\nb.bin\nZed\nx_y_z\n");
  // The same bytes as the files named one by one in that order.
  ASSERT_EQ(vok({"pack", "-o", "n.tvk", "d/A.bin", "d/b.bin", "d/sub/Zed", "d/sub/deeper/x_y_z"}).status, 0);
  EXPECT_EQ(read("c.tvk"), read("n.tvk"));
  // -q says nothing of them; -C DIR . walks DIR; -v names each member.
  result = vok({"pack", "-q", "-o", "q.tvk", "-C", "d", "."});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read("q.tvk"), read("c.tvk"));
  result = vok({"pack", "-v", "-o", "v.tvk", "-C", "d", "sub"});
  EXPECT_EQ(result.err, "vok: d/sub/link: a symbolic link, not followed; skipped\nZed\nx_y_z\n");
  // A tree with nothing to pack.
  fs::create_directory(dir / "empty");
  result = vok({"pack", "-o", "e.tvk", "empty"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vok: no file to pack: the lists and directories given hold none\n");
  EXPECT_FALSE(fs::exists(dir / "e.tvk"));
}

TEST_F(VokPackTree, EveryRefusalIsSaidBeforeOneClosingLine) {
  write("d/sub/B.BIN", pattern(16, 5));  // b.bin ignoring case
  write("d/odd", pattern(17, 6));
  write("d/sub/thirteen_byte", pattern(16, 7));
  RunResult result = vok({"pack", "-o", "c.tvk", "d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "vok: d/odd: its size, 17 bytes, is not a whole number of 16-byte paragraphs (--pad pads it)\n"
            "vok: d/sub/B.BIN: its name B.BIN is taken already by d/b.bin (names are compared ignoring case)\n"
            "vok: d/sub/thirteen_byte: its name thirteen_byte is longer than 12 bytes\n"
            "vok: 3 files refused; nothing written\n");
  EXPECT_FALSE(fs::exists(dir / "c.tvk"));
  // --pad: one line for all the files padded, or one per file with -v.
  fs::remove(dir / "d/sub/B.BIN");
  fs::remove(dir / "d/sub/thirteen_byte");
  write("d/odd2", pattern(1, 8));
  result = vok({"pack", "--pad", "-o", "p.tvk", "d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "vok: 2 files padded with NUL bytes to whole paragraphs (-v names each)\n");
  // --name is for one file.
  result = vok({"pack", "-o", "n.tvk", "--name=X", "d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "vok: d: is a directory; a member name is given for one file only\n"
            "vok: 1 file refused; nothing written\n");
}

TEST_F(VokPackTree, TransformRulesNameEachFileByItsPath) {
  struct Row {
    std::vector<std::string> rules;
    std::string names;  // or, for a bad rule, the message
    int status = 0;
  };
  const std::vector<Row> rows = {
      {{"s,.*/,,"}, "A.bin\nb.bin\nZed\nx_y_z\n"},
      {{"s,^d/,,", "s,/,.,g"}, "A.bin\nb.bin\nsub.Zed\n", 1},  // sub.deeper.x_y_z is too long
      {{"s,.*/,,", "s/_/-/2"}, "A.bin\nb.bin\nZed\nx_y-z\n"},
      {{"s,.*/,,", "s/_/-/2g", "s/B/Q/i"}, "A.Qin\nQ.bin\nZed\nx_y-z\n"},
      {{"s,.*/,,", "s/^\\(.\\)\\(.\\)/\\2\\1/"}, ".Abin\n.bbin\neZd\n_xy_z\n"},
      {{"s,.*/,,", "s/(bin|z)$/<&>/x", "s/[<>]//g"}, "A.bin\nb.bin\nZed\nx_y_z\n"},
      {{"s,.*/,,", "s/$/0/", "s/^Z/\\&/"}, "A.bin0\nb.bin0\n&ed0\nx_y_z0\n"},
      {{"s/\\(/x/"}, "vok: --transform: invalid regular expression '\\(': ", 2},
      {{"s/a/b"}, "vok: --transform: the rule is not closed: s/REGEX/REPLACEMENT/FLAGS\n", 2},
      {{"s/a/b/q"}, "vok: --transform: unknown flag 'q' in the rule s/a/b/q\n", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rules.back());
    std::vector<std::string> args = {"pack", "-o", "t.tvk"};
    for (const std::string& rule : row.rules) args.push_back("--transform=" + rule);
    args.emplace_back("d");
    const RunResult result = vok(args);
    EXPECT_EQ(result.status, row.status) << result.err;
    if (row.status == 2) {
      EXPECT_EQ(result.err.substr(0, row.names.size()), row.names);
    } else if (row.status == 0) {
      EXPECT_EQ(names_in("t.tvk"), row.names);
    } else {
      EXPECT_NE(result.err.find("1 file refused; nothing written"), std::string::npos) << result.err;
    }
    fs::remove(dir / "t.tvk");
  }
}

// The README's example.
TEST_F(VokPackTree, TheReadmeExampleFlattensATree) {
  fs::create_directories(dir / "tree/docs");
  write("tree/docs/a.txt", bytes_of("0000000000000001"));
  write("tree/b.txt", bytes_of("0000000000000002"));
  const RunResult result = vok({"pack", "-o", "flat.tvk", "--transform=s,^tree/,,", "--transform=s,/,_,g", "tree"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(vok({"list", "flat.tvk"}).out, "0 512 16 b.txt\n1 528 16 docs_a.txt\n");
}

TEST_F(VokPackTree, ANameTabListNamesEachPath) {
  write("list", bytes_of("first\td/sub/Zed\nsecond\td/b.bin\n"));
  RunResult result = vok({"pack", "-o", "c.tvk", "--name-tab", "-T", "list"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(names_in("c.tvk"), "first\nsecond\n");
  write("list", bytes_of("first\td/sub/Zed\nno tab here\n"));
  result = vok({"pack", "-o", "n.tvk", "--name-tab", "-T", "list"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "vok: list: line 2: not NAME<TAB>PATH (--name-tab)\n");
  EXPECT_FALSE(fs::exists(dir / "n.tvk"));
}

// Lists are read a block at a time: entries that straddle the blocks'
// edges, in both separators and with names, give what the same files
// named one by one give.
TEST_F(VokPackTree, ALongListIsReadWholeAcrossItsBlocks) {
  const std::string deep = "d/" + std::string(180, 'p');
  fs::create_directories(dir / deep);
  std::vector<std::string> args{"pack", "-o", "n.tvk"};
  std::string lines;
  std::string nulls;
  std::string tabs;
  for (int i = 0; i < 500; ++i) {  // about 93 KB of paths
    const std::string file = deep + "/f" + std::to_string(1000 + i);
    write(file, pattern(16, static_cast<unsigned>(i)));
    args.push_back(file);
    lines += file + "\n";
    nulls += file + std::string(1, '\0');
    tabs += "f" + std::to_string(1000 + i) + "\t" + file + "\n";
  }
  ASSERT_EQ(vok(args).status, 0);
  write("lines", bytes_of(lines));
  write("nulls", bytes_of(nulls.substr(0, nulls.size() - 1)));  // the last entry ends the list
  write("tabs", bytes_of(tabs));
  for (const std::vector<std::string>& list :
       {std::vector<std::string>{"-T", "lines"}, {"--null", "-T", "nulls"}, {"--name-tab", "-T", "tabs"}}) {
    std::vector<std::string> pack{"pack", "--force", "-o", "t.tvk"};
    pack.insert(pack.end(), list.begin(), list.end());
    const RunResult result = vok(pack);
    EXPECT_EQ(result.status, 0) << list.back() << ": " << result.err;
    EXPECT_EQ(read("t.tvk"), read("n.tvk")) << list.back();
  }
}

}  // namespace
}  // namespace vok_e2e
