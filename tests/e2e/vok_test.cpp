// vok end to end: its command line, the exact listings and findings, and
// round trips through tarvok and lensplit.

#include <random>

#include "vok_fixture.hpp"

namespace vok_e2e {
namespace {

// All rows run in one directory, so a row must not create or change a file that another row relies
// on. A row expects status 2 for a command line that cannot be carried out and 0 otherwise; status
// 1, for a file or container at fault, is left to the other tests.
TEST_F(Vok, FollowsTheCommandLineConventions) {
  write("c.tvk", pack({{"A", pattern(16, 1)}}));
  write("-odd.tvk", pack({{"B", pattern(16, 2)}}));
  write("exists.tvk", bytes_of("keep me"));
  // Only the .len file of this blob exists. One of the two files is enough for blob pack to
  // refuse, and the last check of the test sees that the .dat file was not started either.
  write("exists.len", bytes_of("keep me too"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;          // exact, when `out_starts` is false
    bool out_starts = false;  // `out` is only how stdout begins
    // Stderr is compared by its beginning only, so whatever follows, such as the rest of the line
    // after "vok: missing: ", is left free. An empty string matches any stderr; such a row pins
    // just the status and stdout.
    std::string err_starts;
  };
  const std::vector<Case> cases = {
      {{}, 2, "", false, "vok: no command given\nTry 'vok --help'"},
      {{"frob"}, 2, "", false, "vok: unknown command 'frob'\n"},
      // The nearest command, within two edits: a letter missing, two swapped.
      {{"lst"}, 2, "", false, "vok: unknown command 'lst' (did you mean 'list'?)\n"},
      {{"cta", "c.tvk"}, 2, "", false, "vok: unknown command 'cta' (did you mean 'cat'?)\n"},
      {{"blob", "lsit"}, 2, "", false, "vok: unknown blob command 'lsit' (did you mean 'list'?)\n"},
      {{"--help"}, 0, "Usage: vok COMMAND", true, ""},
      {{"--version"}, 0, "vok (tarvok-lensplit) 0.1.0\n", false, ""},
      {{"list", "--help"}, 0, "Usage: vok list [--json] [--totals] [SELECTION] CONTAINER...\n", true, ""},
      {{"blob", "pack", "--help"}, 0, "Usage: vok blob pack", true, ""},
      {{"extract", "--version"}, 0, "vok (tarvok-lensplit) 0.1.0\n", false, ""},
      {{"list"}, 2, "", false, "vok: no container given\nTry 'vok list --help'"},
      {{"list", "--bogus", "c.tvk"}, 2, "", false, "vok: unknown option '--bogus'\n"},
      {{"list", "-x", "c.tvk"}, 2, "", false, "vok: unknown option '-x'\n"},
      {{"check", "--json=1", "c.tvk"}, 2, "", false, "vok: option '--json' takes no value\n"},
      {{"extract", "c.tvk", "-C"}, 2, "", false, "vok: option '-C' needs a value\n"},
      {{"extract", "-C", "missing", "c.tvk"}, 2, "", false, "vok: missing: "},
      {{"pack", "-o", "exists.tvk", "c.tvk"}, 2, "", false, "vok: exists.tvk: exists"},
      {{"pack", "-o", "nodir/new.tvk", "c.tvk"}, 2, "", false,
       "vok: nodir/new.tvk: its directory does not exist\n"},
      {{"blob", "pack", "exists", "c.tvk"}, 2, "", false, ""},
      {{"blob"}, 2, "", false, "vok: no blob command given\n"},
      {{"blob", "frob"}, 2, "", false, "vok: unknown blob command 'frob'\n"},
      {{"cat", "c.tvk"}, 2, "", false, "vok: a container and at least one name are needed\n"},
      // Options after operands, and "--" before a name that begins with "-".
      {{"list", "c.tvk", "--json"}, 0,
       "{\"input\":\"c.tvk\",\"index\":0,\"offset\":512,\"size\":16,\"name\":\"A\",\"window\":\"41000000000000000000000000\"}\n",
       false, ""},
      {{"list", "--", "-odd.tvk"}, 0, "0 512 16 B\n", false, ""},
  };
  for (const Case& c : cases) {
    const RunResult result = vok(c.args);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(result.status, c.status) << what;
    if (c.out_starts) {
      // rfind with position 0 can match only at the very start, so this is a prefix test that does
      // not search the rest of the text.
      EXPECT_EQ(result.out.rfind(c.out, 0), 0U) << what << ": " << result.out;
    } else {
      EXPECT_EQ(result.out, c.out) << what;
    }
    EXPECT_EQ(result.err.rfind(c.err_starts, 0), 0U) << what << ": " << result.err;
  }
  // The rows that pack onto names already taken must leave the old bytes as they were, which their
  // status alone would not show.
  EXPECT_EQ(read("exists.tvk"), bytes_of("keep me"));
  EXPECT_EQ(read("exists.len"), bytes_of("keep me too"));
  EXPECT_FALSE(fs::exists(dir / "exists.dat"));
}

// A build without libfuse 3 (and every Windows build) has no mount, and
// says so; a build with it takes the mount's command line.
TEST_F(Vok, MountIsThereOrSaysItIsNot) {
  write("c.tvk", pack({{"A", pattern(16, 9)}}));
  // Both the container and the blob form of the command are tried. Neither command line is
  // complete, so a build with the mount answers with its usage hint, and status 2 holds for both
  // kinds of build.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mount", "c.tvk"}, std::vector<std::string>{"blob", "mount", "B"}}) {
    const RunResult result = vok(args);
    EXPECT_EQ(result.status, 2);
    // This is a plain if and not an #if, so VOK_HAS_MOUNT needs a value in every build, and both
    // branches are compiled everywhere.
    if (VOK_HAS_MOUNT) {
      EXPECT_TRUE(result.err.find("Try 'vok ") != std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, "vok: mount: not available in this build\n");
    }
    EXPECT_EQ(result.out, "");
  }
}

// Pins the listing byte for byte in both formats. Text doubles a backslash and writes a control
// byte as \x09, while JSON uses its own escapes; valid UTF-8 passes through unchanged in both.
TEST_F(Vok, ListsExactlyAsText) {
  // Names with a backslash, a control byte, é and a 13-byte window.
  Bytes container = build_container({{"a\\b", 0}, {"t\tx", 1}, {"\xc3\xa9.txt", 1}, {"ABCDEFGHIJKL", 3}},
                                    0x01000004, Bytes(64, 7));
  write("c.tvk", container);
  // Start fields count 16-byte paragraphs from byte 512, and a member ends where the next slot's
  // field says. The third member starts at 1, so at byte 512 + 16 = 528, and ends at 3, so it
  // holds 2 * 16 = 32 bytes. The second starts and ends at 1 and is empty.
  RunResult result = vok({"list", "c.tvk"});
  EXPECT_EQ(result.out,
            "0 512 16 a\\\\b\n"
            "1 528 0 t\\x09x\n"
            "2 528 32 \xc3\xa9.txt\n");
  // The fourth member would end at paragraph 0x01000004, far beyond the 64 bytes of data. The
  // members before it are still listed on stdout, and the finding goes to stderr with the byte of
  // its slot: 3 * 16 = 48.
  EXPECT_EQ(result.status, 1);  // the last member's data lie outside the container
  EXPECT_EQ(result.err, "vok: c.tvk: check 51 at slot 3 (byte 48): the member's data do not lie "
                        "within the container\n");
  // The window is 13 bytes, so 26 hex digits: the 12 name bytes and the first byte of the next
  // slot's offset field. That last byte is 00 in these three because the next fields are small.
  result = vok({"list", "--json", "c.tvk"});
  EXPECT_EQ(result.out,
            "{\"input\":\"c.tvk\",\"index\":0,\"offset\":512,\"size\":16,\"name\":\"a\\\\b\",\"window\":\"615c6200000000000000000000\"}\n"
            "{\"input\":\"c.tvk\",\"index\":1,\"offset\":528,\"size\":0,\"name\":\"t\\u0009x\",\"window\":\"74097800000000000000000000\"}\n"
            "{\"input\":\"c.tvk\",\"index\":2,\"offset\":528,\"size\":32,\"name\":\"\xc3\xa9.txt\",\"window\":\"c3a92e74787400000000000000\"}\n");
  // Several containers: each listing under its path.
  write("d.tvk", pack({{"D", pattern(16, 3)}}));
  // The same container twice is listed twice, each time under its path and with a blank line
  // between. With a single container, as above, the path is left out.
  result = vok({"list", "d.tvk", "d.tvk"});
  EXPECT_EQ(result.out, "d.tvk:\n0 512 16 D\n\nd.tvk:\n0 512 16 D\n");
  EXPECT_EQ(result.status, 0);
  // A name that is not UTF-8 is null in JSON and escaped in text.
  write("e.tvk", pack({{"\xff\xfe", pattern(16, 4)}}));
  result = vok({"list", "--json", "e.tvk"});
  // The name is null, but the window still carries the raw bytes ff fe, so a reader of the JSON
  // can recover the name.
  EXPECT_EQ(result.out, "{\"input\":\"e.tvk\",\"index\":0,\"offset\":512,\"size\":16,\"name\":null,\"window\":\"fffe0000000000000000000000\"}\n");
  EXPECT_EQ(vok({"list", "e.tvk"}).out, "0 512 16 \\xff\\xfe\n");
}

// Feeds check one container per kind of finding and compares the kinds alone; the wording is
// pinned by the two tests that follow. Errors give status 1 with or without --strict, while a note
// gives 1 only with it.
TEST_F(Vok, ChecksWhatTarvokWouldRefuseOrTripOver) {
  const Bytes two = pattern(32, 5);
  struct Case {
    const char* what;
    Bytes container;
    // The whole list is compared, so an extra finding, a missing one or a changed order fails the
    // case. An empty list means that check must find nothing.
    std::vector<std::string> kinds;  // the findings' kinds, in order
    int status;
    int strict_status;
  };
  // In "wrapping offset" the fields 0x10000000 and 0x10000002 lose their top four bits when
  // multiplied by 16 in 32 bits. They come to bytes 0 and 32, which is inside the data, so there
  // are two offset-wrap findings and no check-51. In "13th byte" the name fills all 12 bytes, so
  // the 0x01 that begins the next field reads as part of it; that field also puts the end at 256
  // MiB, hence check-51 as well.
  const std::vector<Case> cases = {
      {"sound", pack({{"A", two}, {"B.TXT", two}}), {}, 0, 0},
      {"empty", Bytes{}, {"check-33"}, 1, 1},
      {"cut directory", Bytes(4, 1), {"check-39"}, 1, 1},
      {"cut closing offset", Bytes{0, 0, 0, 0, 'A', 0, 0, 0, 0, 0, 0, 0}, {"check-44"}, 1, 1},
      {"data outside", build_container({{"A", 0}}, 100, two), {"check-51"}, 1, 1},
      {"refused names", pack({{"a/b", two}, {"..", two}, {"c:d", two}}),
       {"refused-name", "refused-name", "refused-name"}, 1, 1},
      {"not UTF-8", pack({{"\xc3(", two}}), {"invalid-utf8"}, 1, 1},
      {"Windows names", pack({{"NUL.txt", two}, {"x.", two}, {"a?b", two}, {"COM\xc2\xb9", two}}),
       {"windows-name", "windows-name", "windows-name", "windows-name"}, 1, 1},
      {"duplicates", pack({{"A", two}, {"b", two}, {"A", two}, {"B", two}}),
       {"duplicate-name", "case-duplicate"}, 1, 1},
      {"wrapping offset", build_container({{"A", 0x10000000}}, 0x10000002, two),
       {"offset-wrap", "offset-wrap"}, 1, 1},
      // A 13th byte below 0x10 is a control byte, which Windows refuses too.
      {"13th byte", build_container({{"ABCDEFGHIJKL", 0}}, 0x01000000, Bytes(16, 0)),
       {"windows-name", "thirteenth-byte", "check-51"}, 1, 1},
      {"trailing bytes", [&] {
         Bytes c = pack({{"A", two}});
         // Adds two paragraphs after a last member that has data, so neither is excused as the one
         // paragraph an empty last member may have.
         c.resize(c.size() + 32, 0);
         return c;
       }(),
       {"trailing-bytes"}, 0, 1},
      {"empty last member's paragraph", build_container({{"A", 0}, {"E", 2}}, 2, Bytes(48, 0)), {}, 0, 0},
  };
  for (const Case& c : cases) {
    write("c.tvk", c.container);
    const RunResult result = vok({"check", "--json", "c.tvk"});
    std::vector<std::string> kinds;
    // Picks the kinds out of the JSON lines by text search, without a parser. The marker "kind":"
    // is 8 characters long, so the value starts at at + 8 and runs to the next quote.
    for (std::size_t at = result.out.find("\"kind\":\""); at != std::string::npos;
         at = result.out.find("\"kind\":\"", at + 1)) {
      const std::size_t start = at + 8;
      kinds.push_back(result.out.substr(start, result.out.find('"', start) - start));
    }
    EXPECT_EQ(kinds, c.kinds) << c.what << "\n" << result.out;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(vok({"check", "--strict", "c.tvk"}).status, c.strict_status) << c.what;
  }
}

// Findings are check's output proper, so they go to stdout and stderr stays empty; list sends the
// same sort of message to stderr. The finding is put on the later slot, 1, and names the earlier
// one, 0.
TEST_F(Vok, ChecksInExactText) {
  write("c.tvk", pack({{"A", pattern(16, 6)}, {"a", pattern(16, 7)}}));
  const RunResult result = vok({"check", "c.tvk"});
  EXPECT_EQ(result.out,
            "c.tvk: slot 1: error: a: equals the name of slot 0 ignoring case; on Windows this "
            "member replaces it (case-duplicate)\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
}

// The exact text of what check says where the field's bytes, the slot it
// names and the bytes allowed after the last member matter.
TEST_F(Vok, ChecksNameTheFieldTheSlotAndTheBytesAfterExactly) {
  struct Case {
    const char* what;
    Bytes container;
    std::string out;
  };
  const std::string data_outside = "the member's data do not lie within the container (check-51)\n";
  // The wrapped byte is the field times 16, cut to 32 bits: 0x1f2e3d4c becomes 0xf2e3d4c0, which
  // is 4075017408, and 0x3a000000 becomes 0xa0000000, which is 2684354560. For the trailing bytes,
  // E starts at paragraph 2, byte 32 of the data. When it is empty, 48 bytes leave its own 16 and
  // 64 bytes leave 32; when it ends at paragraph 3, 64 bytes leave 16.
  const std::vector<Case> cases = {
      // Each byte of the field in its place, and the byte it wraps to.
      {"a 32-bit field in hex", build_container({{"A", 0}}, 0x1F2E3D4C, Bytes(32, 0)),
       "c.tvk: slot 1: error: the offset field 0x1f2e3d4c has its top four bits set: it wraps to byte "
       "4075017408 of the data area (offset-wrap)\n"
       "c.tvk: slot 0: error: check 51 at slot 0 (byte 0): " + data_outside},
      // Slot 0's start field is checked too, and named as slot 0.
      {"slot 0's start field", build_container({{"A", 0x3A000000}, {"B", 2}}, 4, Bytes(64, 0)),
       "c.tvk: slot 0: error: the offset field 0x3a000000 has its top four bits set: it wraps to byte "
       "2684354560 of the data area (offset-wrap)\n"
       "c.tvk: slot 0: error: check 51 at slot 0 (byte 0): " + data_outside},
      // The one paragraph after an empty last member is its own; more is not.
      {"16 bytes after an empty last member", build_container({{"A", 0}, {"E", 2}}, 2, Bytes(48, 0)), ""},
      {"32 bytes after an empty last member", build_container({{"A", 0}, {"E", 2}}, 2, Bytes(64, 0)),
       "c.tvk: slot 2: note: 32 bytes after the last member are part of no member (trailing-bytes)\n"},
      {"16 bytes after a last member with data", build_container({{"A", 0}, {"E", 2}}, 3, Bytes(64, 0)),
       "c.tvk: slot 2: note: 16 bytes after the last member are part of no member (trailing-bytes)\n"},
      // Check 33 names slot 0; the others the slot where the walk failed.
      {"empty", Bytes{}, "c.tvk: slot 0: error: check 33 at slot 0 (byte 0): the container is empty (check-33)\n"},
      {"the directory cut at slot 2", [] {
         Bytes c = build_container({{"A", 0}, {"B", 1}}, 2, Bytes(32, 0));
         // 36 bytes keep slots 0 and 1 whole and the 4-byte field of slot 2, but none of its name.
         // Both members can still be measured, and both fail check 51 because the data area would
         // begin at byte 512. The walk then finds no terminator in slot 2.
         c.resize(36);
         return c;
       }(),
       "c.tvk: slot 0: error: check 51 at slot 0 (byte 0): " + data_outside +
           "c.tvk: slot 1: error: check 51 at slot 1 (byte 16): " + data_outside +
           "c.tvk: slot 2: error: check 39 at slot 2 (byte 32): the directory runs off the end of the container "
           "before its terminator (check-39)\n"},
  };
  for (const Case& c : cases) {
    write("c.tvk", c.container);
    const RunResult result = vok({"check", "c.tvk"});
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
  }
}

// Packs random files, has tarvok unpack the container and compares the directory with what went
// in. The seed is fixed, so a failing round can be met again by running the test again.
TEST_F(Vok, PackedContainersGiveBackTheFilesThroughTarvok) {
  std::mt19937 random(20261223);
  for (int round = 0; round < 12; ++round) {
    // The sources live outside dir because dir is emptied before packing and must afterwards hold
    // nothing but the container and what tarvok wrote.
    testing_support::TempDir sources;
    Files files;
    // Up to 40 files: a long directory runs on into the data area.
    const int count = 1 + static_cast<int>(random() % (round % 3 == 0 ? 40 : 5));
    std::vector<std::string> args = {"pack", "-o", "c.tvk"};
    for (int i = 0; i < count; ++i) {
      std::string name = "f" + std::to_string(round) + "_" + std::to_string(i);
      // Sizes are multiples of 16 from 0 to 3184 bytes, so no file needs --pad and pack has
      // nothing to say on stderr. Empty files are drawn too.
      const Bytes bytes = pattern(16 * (random() % 200), static_cast<unsigned>(random()));
      testing_support::write_file(sources / name, bytes);
      files[name] = bytes;
      args.push_back(testing_support::utf8_name(sources / name));
    }
    // Removes what tarvok wrote in the round before; otherwise those files would turn up in this
    // round's snapshot.
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
    RunResult result = vok(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(vok({"check", "--strict", "c.tvk"}).status, 0) << round;
    result = tarvok({"c.tvk"});
    // tarvok can go on past a failing member and still end with status 0, so its output is
    // searched in place of its status.
    EXPECT_EQ(result.out.find("catch"), std::string::npos) << round << result.out;
    Files left = testing_support::snapshot(dir.path());
    // The container lies beside the unpacked files and is not one of them. What is left must equal
    // the sources exactly, with no file missing or added.
    left.erase("c.tvk");
    EXPECT_EQ(left, files) << round;
  }
}

// Each case is refused with status 1 and must leave no container behind.
TEST_F(Vok, PackRefusesWhatTheFormatCannotHold) {
  const Bytes two = pattern(32, 8);
  struct Case {
    const char* what;
    // Paths below dir with their contents. Empty contents mean that no file is made at all, so
    // only names that are refused before opening may have them. The clashing names Same and
    // sub/SAME lie in different directories, so that both can exist where file names ignore case.
    std::vector<std::pair<std::string, Bytes>> files;
    std::string err_part;
  };
  const std::vector<Case> cases = {
      {"long name", {{"ThirteenBytes", {}}}, "is longer than 12 bytes"},
      {"device", {{"CON", {}}}, "Windows takes this name for a device"},
      {"trailing dot", {{"a.", {}}}, "trailing dot"},
      {"forbidden", {{"a?b", {}}}, "cannot hold"},
      {"not a paragraph", {{"odd", pattern(17, 9)}}, "not a whole number of 16-byte paragraphs"},
      {"twice, ignoring case", {{"Same", two}, {"sub/SAME", two}}, "is taken already"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"pack", "-o", "c.tvk"};
    for (const auto& [name, bytes] : c.files) {
      // A name is refused before its file is opened: the ones Windows
      // cannot hold need no file.
      if (!bytes.empty()) {
        fs::create_directories((dir / name).parent_path());
        write(name, bytes);
      }
      args.push_back(name);
    }
    const RunResult result = vok(args);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_NE(result.err.find(c.err_part), std::string::npos) << c.what << ": " << result.err;
    EXPECT_FALSE(fs::exists(dir / "c.tvk")) << c.what;
    // Starts the next case in an empty directory, so that no file or container of this one can
    // affect it.
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }
}

TEST_F(Vok, PackPadsOnlyWhenAskedAndWritesToStandardOutput) {
  write("odd", pattern(17, 10));
  write("empty", {});
  RunResult result = vok({"pack", "--pad", "-o", "c.tvk", "odd", "empty"});
  EXPECT_EQ(result.status, 0);
  // odd grows from 17 to 32 bytes. empty has 0 bytes, already a whole number of paragraphs, so it
  // is not counted as padded.
  EXPECT_EQ(result.err, "vok: 1 file padded with NUL bytes to whole paragraphs (-v names each)\n");
  // -v names each file padded, and each member on standard error; -q says nothing.
  EXPECT_EQ(vok({"pack", "--pad", "-v", "-o", "v.tvk", "odd", "empty"}).err,
            "vok: odd: padded with 15 NUL bytes to whole paragraphs\nodd\nempty\n");
  EXPECT_EQ(vok({"pack", "--pad", "-q", "-o", "q.tvk", "odd", "empty"}).err, "");
  // Where a file is refused, nothing is written and nothing said of padding.
  result = vok({"pack", "--pad", "-o", "n.tvk", "odd", "missing"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with("vok: missing: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\nvok: 1 file refused; nothing written\n")) << result.err;
  EXPECT_EQ(result.err.find("padded"), std::string::npos) << result.err;
  // -v changes only what is said, never the bytes written.
  EXPECT_EQ(read("v.tvk"), read("c.tvk"));
  Bytes padded = pattern(17, 10);
  padded.resize(32, 0);
  // The empty last member needs one paragraph after it to pass check 51.
  Bytes expected = pack({{"odd", padded}, {"empty", {}}});
  expected.resize(expected.size() + 16, 0);
  EXPECT_EQ(read("c.tvk"), expected);
  // Without -o the container goes to stdout, and it must be the same bytes as the file.
  result = vok({"pack", "--pad", "odd", "empty"});
  EXPECT_EQ(result.out, text_of(expected));
  // --force replaces an output that exists.
  EXPECT_EQ(vok({"pack", "-o", "c.tvk", "empty"}).status, 2);
  EXPECT_EQ(vok({"pack", "--force", "-o", "c.tvk", "empty"}).status, 0);
  // A lone empty file starts and ends at paragraph 0 and still gets the one paragraph after it.
  EXPECT_EQ(read("c.tvk"), build_container({{"empty", 0}}, 0, Bytes(16, 0)));
}

TEST_F(Vok, CatWritesTheLastMemberOfEachName) {
  const Bytes first = pattern(16, 11);
  const Bytes last = pattern(32, 12);
  const Bytes other = pattern(48, 13);
  write("c.tvk", pack({{"A", first}, {"B", other}, {"A", last}}));
  // Members come out in the order of the arguments, not of the container. A missing name is
  // reported and the rest are still written, but the run ends with status 1.
  RunResult result = vok({"cat", "c.tvk", "A", "missing", "B"});
  EXPECT_EQ(result.out, text_of(last) + text_of(other));
  EXPECT_EQ(result.err, "vok: c.tvk: missing: no such member\n");
  EXPECT_EQ(result.status, 1);
  RunOptions options;
  const Bytes piped = pack({{"P", first}});
  options.stdin_data = text_of(piped);
  // "-" takes the container from standard input.
  result = vok({"cat", "-", "P"}, options);
  EXPECT_EQ(result.out, text_of(first));
  EXPECT_EQ(result.status, 0);
}

// Covers extraction of all members, of named members and of a container with a bad member, each
// with -C or its long form --directory.
TEST_F(Vok, ExtractsIntoADirectoryKeepingWhatExists) {
  const Bytes a = pattern(16, 14);
  const Bytes b = pattern(32, 15);
  const Bytes c = pattern(48, 16);
  write("c.tvk", pack({{"A", a}, {"B", b}, {"C\x7f", c}}));
  fs::create_directory(dir / "out");
  write("out/B", bytes_of("mine"));
  // -k and -v are given as one bundle. The kept B counts as a failure, so the status is 1 although
  // A and C\x7f were written.
  RunResult result = vok({"extract", "-kv", "-C", "out", "c.tvk"});
  EXPECT_EQ(result.out, "A\nC\\x7f\n");  // only the files written
  EXPECT_EQ(result.err, "vok: c.tvk: B: exists, kept\n");
  EXPECT_EQ(result.status, 1);
  // The parentheses around Files{...} are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces. On disk the name holds the raw byte 0x7f;
  // only the listing escapes it.
  EXPECT_EQ(testing_support::snapshot(dir / "out"), (Files{{"A", a}, {"B", bytes_of("mine")}, {"C\x7f", c}}));
  // Only the members named; a name not in the container fails.
  fs::remove_all(dir / "out");
  fs::create_directory(dir / "out");
  result = vok({"extract", "--directory=out", "c.tvk", "B", "nope"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vok: c.tvk: nope: no such member\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing_support::snapshot(dir / "out"), (Files{{"B", b}}));
  // A failing member fails the run; tarvok would go on with status 0.
  write("bad.tvk", build_container({{"A", 0}, {"X", 1}}, 100, a));
  result = vok({"extract", "-C", "out", "bad.tvk"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "vok: bad.tvk: check 51 at slot 1 (byte 16): the member's data do not lie within the container\n");
  EXPECT_EQ(testing_support::read_file(dir / "out/X"), Bytes{});
}

// The blob counterpart of the round trip through tarvok. Sizes run from 0 to 2999 bytes with no
// rounding, since a blob's pieces need not be whole paragraphs.
TEST_F(Vok, BlobsPackedGiveBackTheFilesThroughLensplit) {
  std::mt19937 random(7);
  for (int round = 0; round < 8; ++round) {
    std::vector<std::string> args = {"blob", "pack", "B"};
    std::vector<Bytes> files;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const std::string name = "in" + std::to_string(i);
      files.push_back(pattern(random() % 3000, static_cast<unsigned>(random())));
      write(name, files.back());
      args.push_back(name);
    }
    ASSERT_EQ(vok(args).status, 0);
    EXPECT_EQ(vok({"blob", "check", "--strict", "B"}).status, 0);
    const RunResult listed = vok({"blob", "list", "B"});
    const RunResult split = lensplit({"B"});
    EXPECT_EQ(split.status, 0);
    std::string expected_list;
    // Pieces lie end to end, so each starts where the one before ended. Files of 5 and 7 bytes
    // would list as "0 B.000 0 5 5" and "1 B.001 5 12 7".
    std::uint64_t start = 0;
    for (int i = 0; i < count; ++i) {
      const std::string piece = "B.00" + std::to_string(i);  // fewer than 100 pieces
      // The piece number has three digits: 9 gives B.009 and 10 gives B.010. At most 12 files are
      // drawn, so two cases are enough; 100 or more would need a third.
      const std::string piece_name = i < 10 ? piece : "B.0" + std::to_string(i);
      EXPECT_EQ(read(piece_name), files[static_cast<std::size_t>(i)]) << round << " " << i;
      const std::uint64_t end = start + files[static_cast<std::size_t>(i)].size();
      expected_list += std::to_string(i) + " " + piece_name + " " + std::to_string(start) + " " +
                       std::to_string(end) + " " + std::to_string(end - start) + "\n";
      start = end;
    }
    EXPECT_EQ(listed.out, expected_list);
    // Clears the blob and its pieces. A blob that exists makes the next blob pack refuse, and an
    // old piece could pass for a new one.
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }
}

// A blob's file given where its base is expected.
TEST_F(Vok, ABlobFileGivenForItsBaseIsCorrected) {
  write("B.dat", pattern(16, 1));
  write("B.len", bytes_of("LENSPLIT"));
  // The system's text for a missing file is the platform's own.
  for (const char* given : {"B.dat", "B.len"}) {
    // The argument is taken as a base name, so vok looks for B.dat.dat or B.len.dat and fails. The
    // hint follows because B is a blob that exists; C has no files, so the last run gets none.
    const RunResult result = vok({"blob", "list", given});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with(std::string("vok: ") + given + ".dat: ")) << result.err;
    EXPECT_TRUE(result.err.ends_with(" (B is the base name: did you mean 'B'?)\n")) << result.err;
  }
  const RunResult other = vok({"blob", "check", "C.dat"});
  EXPECT_TRUE(other.err.starts_with("vok: C.dat.dat: ")) << other.err;
  EXPECT_EQ(other.err.find("did you mean"), std::string::npos) << other.err;
}

TEST_F(Vok, BlobCheckAndListStopWhereLensplitStops) {
  write("B.dat", pattern(50, 17));
  Bytes index = bytes_of("LENSPLIT");
  for (const std::uint32_t end : {10U, 5U, 100U}) {
    // An index is the 8 letters and then one 32-bit end per piece, low byte first: 100 is stored
    // as 64 00 00 00. The offset fields of a container are the other way round, high byte first.
    for (int i = 0; i < 4; ++i) index.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
  }
  index.push_back(1);
  write("B.len", index);
  // check goes on after the first error and judges each entry: 5 lies before the previous end 10,
  // 100 lies beyond the 50 bytes, and the single byte after them makes no whole entry.
  RunResult result = vok({"blob", "check", "B"});
  EXPECT_EQ(result.out,
            "B: entry 1: error: ends at 5, before the previous end 10: lensplit stops here (entry-before-previous)\n"
            "B: entry 2: error: ends at 100, beyond the blob's 50 bytes: lensplit stops here (entry-past-blob)\n"
            "B: entry 3: note: 1 bytes after the last whole entry are ignored (trailing-index-bytes)\n");
  EXPECT_EQ(result.status, 1);
  result = vok({"blob", "list", "B"});
  // list stops at the first bad entry, so only piece 0, bytes 0 to 10, is shown.
  EXPECT_EQ(result.out, "0 B.000 0 10 10\n");
  EXPECT_EQ(result.status, 1);
  // Listing and checking must not write the pieces they name.
  EXPECT_FALSE(fs::exists(dir / "B.000"));
  // Bytes in no piece are a note: status 0 unless --strict.
  write("C.dat", pattern(50, 18));
  Bytes short_index = bytes_of("LENSPLIT");
  // One piece that ends at 20 in a blob of 50 bytes leaves 30 in no piece. The note is put on
  // entry 1, the place after the last entry.
  short_index.insert(short_index.end(), {20, 0, 0, 0});
  write("C.len", short_index);
  result = vok({"blob", "check", "C"});
  EXPECT_EQ(result.out, "C: entry 1: note: 30 bytes of the blob after the last piece are in no piece (uncovered-bytes)\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(vok({"blob", "check", "--strict", "C"}).status, 1);
}

}  // namespace
}  // namespace vok_e2e
