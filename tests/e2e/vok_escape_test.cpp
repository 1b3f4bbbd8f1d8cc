// How vok shows names: the escaping table of listings and diagnostics, and
// names given back through -T, which must select the very members listed.

#include <string>
#include <vector>

#include "vok_fixture.hpp"

namespace vok_e2e {

namespace {

using testing_support::Member;

struct Row {
  std::string name;    // the member's name bytes (at most 12, no NUL)
  std::string listed;  // as vok lists it
};

// Printable characters stand as they are, a backslash is doubled, and every
// other byte (controls C0, DEL and C1, the characters of the categories Cf,
// Zl, Zp, Co and Cn, and any byte that is not part of a valid UTF-8
// character) reads \xNN.
const std::vector<Row> kRows = {
    {"a b~!", "a b~!"},                          // printable ASCII, space included
    {"a\x7f", "a\\x7f"},                         // DEL
    {"\x01\t\n\x1b[1m", "\\x01\\x09\\x0a\\x1b[1m"},  // C0 controls
    {"\xc2\x85x", "\\xc2\\x85x"},                // C1 (NEL), as UTF-8
    {"\xc2\xa0nb", "\xc2\xa0nb"},                // U+00A0, printable
    {"\xc3\xa9" "ab", "\xc3\xa9" "ab"},          // 2 bytes at the start,
    {"a\xc3\xa9" "b", "a\xc3\xa9" "b"},          // in the middle
    {"ab\xc3\xa9", "ab\xc3\xa9"},                // and at the end
    {"\xe2\x82\xac" "1", "\xe2\x82\xac" "1"},    // 3 bytes
    {"1\xe2\x82\xac" "2", "1\xe2\x82\xac" "2"},
    {"12\xe2\x82\xac", "12\xe2\x82\xac"},
    {"\xf0\x9f\x98\x80" "4", "\xf0\x9f\x98\x80" "4"},  // 4 bytes
    {"4\xf0\x9f\x98\x80", "4\xf0\x9f\x98\x80"},
    {"\xef\xbf\xbd", "\xef\xbf\xbd"},            // U+FFFD
    {"\x80" "c", "\\x80c"},                      // a lone continuation byte
    {"t\xe2\x82", "t\\xe2\\x82"},                // a character cut short at the end,
    {"\xe2\x82z", "\\xe2\\x82z"},                // and before another byte
    {"\xc0\xaf", "\\xc0\\xaf"},                  // overlong
    {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
    {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate
    {"\\\xc3\xa9", "\\\\\xc3\xa9"},              // a backslash before
    {"\xc3\xa9\\", "\xc3\xa9\\\\"},              // and after a multi-byte character
    {"\xff\xfe", "\\xff\\xfe"},
    // The edges of the controls and of the 2- and 3-byte forms.
    {"\x1f", "\\x1f"},                            // U+001F
    {"\xc2\x9f", "\\xc2\\x9f"},                  // U+009F
    {"\xdf\xbf", "\xdf\xbf"},                    // U+07FF, printable
    {"\xe0\xa0\x80", "\xe0\xa0\x80"},            // U+0800, printable
    // What could make a line look like another: format characters, separators,
    // private use, unassigned code points and noncharacters, byte by byte.
    {"a\xe2\x80\x8e", "a\\xe2\\x80\\x8e"},        // U+200E left-to-right mark (Cf)
    {"\xe2\x80\xaetxt", "\\xe2\\x80\\xaetxt"},    // U+202E right-to-left override (Cf)
    {"\xef\xbb\xbf", "\\xef\\xbb\\xbf"},          // U+FEFF (Cf)
    {"\xf3\xa0\x80\x81", "\\xf3\\xa0\\x80\\x81"},  // U+E0001 language tag (Cf)
    {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},          // U+2028 (Zl)
    {"\xe2\x80\xa9", "\\xe2\\x80\\xa9"},          // U+2029 (Zp)
    {"\xee\x80\x80", "\\xee\\x80\\x80"},          // U+E000 (Co)
    {"\xcd\xb8", "\\xcd\\xb8"},                  // U+0378, unassigned (Cn)
    {"\xef\xbf\xbe", "\\xef\\xbf\\xbe"},          // U+FFFE, a noncharacter (Cn)
    {"\xc2\xad", "\\xc2\\xad"},                  // U+00AD soft hyphen (Cf)
};

class VokEscape : public Vok {};

TEST_F(VokEscape, ListingsEscapeEveryNameAsTheTableSays) {
  std::vector<Member> members;
  std::string expected;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    members.push_back({kRows[i].name, pattern(16, static_cast<unsigned>(i))});
    expected += std::to_string(i) + " " + std::to_string(512 + 16 * i) + " 16 " + kRows[i].listed + "\n";
  }
  write("c.tvk", pack(members));
  const RunResult listed = vok({"list", "c.tvk"});
  EXPECT_EQ(listed.out, expected);
  EXPECT_EQ(listed.status, 0);

  // Fed back through -T, each listed name selects its member, and only it.
  std::string names;
  for (const Row& row : kRows) names += row.listed + "\n";
  RunOptions options;
  options.stdin_data = names;
  const RunResult selected = vok({"list", "-T", "-", "c.tvk"}, options);
  EXPECT_EQ(selected.out, expected);
  EXPECT_EQ(selected.err, "");
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    SCOPED_TRACE(kRows[i].listed);
    RunOptions one;
    one.stdin_data = kRows[i].listed + "\n";
    EXPECT_EQ(vok({"list", "-T", "-", "c.tvk"}, one).out,
              std::to_string(i) + " " + std::to_string(512 + 16 * i) + " 16 " + kRows[i].listed + "\n");
  }

  // JSON names are the same bytes (null where the window is not UTF-8),
  // checked by a real JSON parser against the window's bytes.
  const RunResult json = vok({"list", "--json", "c.tvk"});
  RunOptions parse;
  parse.stdin_data = json.out;
  const RunResult parsed = testing_support::run_program(
      "/usr/bin/python3",
      {"-c", "import json, sys\n"
             "for line in sys.stdin.read().split('\\n')[:-1]:\n"
             "    v = json.loads(line)\n"
             "    raw = bytes.fromhex(v['window']).split(b'\\0')[0]\n"
             "    try:\n"
             "        text = bytes.fromhex(v['window']).decode('utf-8')\n"
             "    except UnicodeDecodeError:\n"
             "        text = None\n"
             "    assert (v['name'] is None) == (text is None), line\n"
             "    assert v['name'] is None or v['name'].encode('utf-8') == raw, line\n"
             "print('ok')\n"},
      parse);
  EXPECT_EQ(parsed.out, "ok\n") << parsed.err;
}

TEST_F(VokEscape, DiagnosticsEscapeWhatTheyEcho) {
  write("c.tvk", pack({{"A", pattern(16, 1)}}));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      // The [ of the sequence looks like a pattern's: the hint is given.
      {{"cat", "c.tvk", "a\x1b[2Jb"}, "vok: c.tvk: a\\x1b[2Jb: no such member (patterns need --wildcards)\n"},
      {{"cat", "c.tvk", "\xc3\xa9\n"}, "vok: c.tvk: \xc3\xa9\\x0a: no such member\n"},
      {{"list", "n\x7f\xff.tvk"}, "vok: n\\x7f\\xff.tvk: No such file or directory\n"},
      {{"list", "back\\slash.tvk"}, "vok: back\\\\slash.tvk: No such file or directory\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.err);
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, 1);
  }
  const RunResult unknown = vok({"\x1b]0;x\x07"});
  EXPECT_EQ(unknown.err, "vok: unknown command '\\x1b]0;x\\x07'\nTry 'vok --help' for more information.\n");
  EXPECT_EQ(unknown.status, 2);
}

}  // namespace

}  // namespace vok_e2e
