// Runs the built lensplit in a fresh directory and compares the exact bytes it
// prints, its exit status and the files it leaves.

#include "lensplit_fixture.hpp"

namespace lensplit_e2e {
namespace {

// Gives lensplit a blob and an index of end offsets, and checks that piece i runs from the
// previous end, or 0, up to entry i. The report starts with the blob's size and gains a line per
// finished piece, so the output of a failed run shows how far it came. Pieces finished before a
// failure stay on disk. Failures differ in status: -2 without an argument, -1 for files that can't
// be read or created, -3 for a bad index entry. Table cases go through the fixture's expect_split,
// which compares the whole directory and then empties it; the other tests check chosen files
// themselves.
TEST_F(Lensplit, NoArgumentEndsWith254) {
  const RunResult result = run({});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, exit_status(-2));
}

TEST_F(Lensplit, MissingInputsEndWith255) {
  RunResult result = run({"B"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, exit_status(-1));

  // With the blob there and the index still absent, the size line comes out before the run fails,
  // so the blob is opened and reported first.
  testing_support::write_file(dir / "B.dat", pattern(300, 1));
  result = run({"B"});
  EXPECT_EQ(result.out, "file size = 300\n");
  EXPECT_EQ(result.status, exit_status(-1));
}

TEST_F(Lensplit, SplitsEachIndex) {
  const Bytes blob = pattern(300, 2);
  // One run: the two inputs, then the exact output, status and piece files expected of it. The
  // inputs themselves need not be listed, since expect_split adds them.
  struct Case {
    const char* what;
    Bytes blob;
    Bytes index;
    std::string out;
    int status;
    Files pieces;
  };
  // An end equal to the previous one is valid and gives an empty file: 100, 250, 250 makes pieces
  // of 100, 150 and 0 bytes. An end below the previous one (99 after 100) or past the blob (301 of
  // 300) stops the run with -3, and the pieces before it remain.
  const std::vector<Case> cases = {
      {"empty index", blob, {}, "file size = 300\n", 0, {}},
      {"header only", blob, index_of({}), "file size = 300\n", 0, {}},
      {"the 100/250/250 example",
       blob,
       index_of({100, 250, 250}),
       "file size = 300\nB.000 size= 100\nB.001 size= 150\nB.002 size=   0\n",
       0,
       {{"B.000", slice(blob, 0, 100)}, {"B.001", slice(blob, 100, 250)}, {"B.002", {}}}},
      {"a piece up to the blob's end",
       blob,
       index_of({300}),
       "file size = 300\nB.000 size= 300\n",
       0,
       {{"B.000", blob}}},
      {"empty blob, empty pieces",
       {},
       index_of({0, 0}),
       "file size = 0\nB.000 size=   0\nB.001 size=   0\n",
       0,
       {{"B.000", {}}, {"B.001", {}}}},
      {"an entry below the previous end stops the run",
       blob,
       index_of({100, 99, 200}),
       "file size = 300\nB.000 size= 100\n",
       exit_status(-3),
       {{"B.000", slice(blob, 0, 100)}}},
      {"an entry beyond the blob stops the run",
       blob,
       index_of({10, 301}),
       "file size = 300\nB.000 size=  10\n",
       exit_status(-3),
       {{"B.000", slice(blob, 0, 10)}}},
      {"an entry far beyond the blob",
       blob,
       index_of({0xFFFFFFFF}),
       "file size = 300\n",
       exit_status(-3),
       {}},
      {"a five-digit size widens the field",
       pattern(12345, 3),
       index_of({12345}),
       "file size = 12345\nB.000 size=12345\n",
       0,
       {{"B.000", pattern(12345, 3)}}},
  };
  // The cases can share names such as B.000 because expect_split leaves an empty directory after
  // each run.
  for (const auto& c : cases) expect_split(c.blob, c.index, c.out, c.status, c.pieces, c.what);
}

TEST_F(Lensplit, NamesThe1001stPieceB1000) {
  std::vector<std::uint32_t> ends;
  // Ends 1 to 1001 cut the blob into one-byte pieces numbered 0 to 1000, so the last number
  // outgrows the three digits that smaller ones are padded to.
  for (std::uint32_t i = 1; i <= 1001; ++i) ends.push_back(i);
  const Bytes blob = pattern(1001, 4);
  testing_support::write_file(dir / "B.dat", blob);
  testing_support::write_file(dir / "B.len", index_of(ends));
  const RunResult result = run({"B"});
  EXPECT_EQ(result.status, 0);
  const std::string tail = "B.998 size=   1\nB.999 size=   1\nB.1000 size=   1\n";
  // Checked with ASSERT because the unsigned subtraction below would wrap around if the output
  // were shorter than the tail.
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), slice(blob, 0, 1));
  EXPECT_EQ(testing_support::read_file(dir / "B.1000"), slice(blob, 1000, 1001));
  EXPECT_FALSE(fs::exists(dir / "B.1001"));
}

TEST_F(Lensplit, ReportsThousandsOfPiecesWhole) {
  // More report than the output buffer holds: every byte must arrive in order.
  std::vector<std::uint32_t> ends;
  std::string expected = "file size = 12000\n";
  for (std::uint32_t i = 0; i < 6000; ++i) {
    // Piece i covers bytes 2i and 2i+1; the last one, 5999, covers 11998 and 11999, which uses up
    // the 12000-byte blob.
    ends.push_back(2 * (i + 1));
    std::string number = std::to_string(i);
    // Pads to at least three digits as the program does: 7 becomes "007", while 1000 stays as it
    // is.
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    expected += "B." + number + " size=   2\n";
  }
  const Bytes blob = pattern(12000, 9);
  testing_support::write_file(dir / "B.dat", blob);
  testing_support::write_file(dir / "B.len", index_of(ends));
  const RunResult result = run({"B"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(testing_support::read_file(dir / "B.5999"), slice(blob, 11998, 12000));
}

TEST_F(Lensplit, AnExistingFileEndsHoldingExactlyThePiecesBytes) {
  const Bytes blob = pattern(48, 10);
  // The old file is either shorter than the 48-byte blob or much longer, so both growing and
  // shrinking are covered; bytes left over from the old file would show as a wrong length.
  for (const std::size_t old_size : {std::size_t{1}, std::size_t{5000}}) {
    for (const std::uint32_t length : {0U, 1U, 48U}) {
      // Written anew for each length, because expect_split empties the directory at its end.
      testing_support::write_file(dir / "B.000", pattern(old_size, 11));
      // Sizes are right-aligned in four columns: three spaces before 0 and 1, two before 48.
      expect_split(blob, index_of({length}),
                   "file size = 48\nB.000 size=" + std::string(length < 10 ? "   " : "  ") +
                       std::to_string(length) + "\n",
                   0, {{"B.000", slice(blob, 0, length)}},
                   std::to_string(length) + " over " + std::to_string(old_size));
    }
  }
}

TEST_F(Lensplit, SplitsAOneByteBlob) {
  expect_split(Bytes{42}, index_of({1}), "file size = 1\nB.000 size=   1\n", 0,
               {{"B.000", Bytes{42}}}, "one byte");
}

TEST_F(Lensplit, WritesBesideABasePathWithDirectoriesAndIgnoresFurtherArguments) {
  fs::create_directories(dir / "sub/dir");
  const Bytes blob = pattern(64, 5);
  testing_support::write_file(dir / "sub/dir/B.dat", blob);
  testing_support::write_file(dir / "sub/dir/B.len", index_of({16, 64}));
  testing_support::write_file(dir / "sub/dir/B.001", pattern(5000, 6));  // replaced
  const RunResult result = run({"sub/dir/B", "other", "-x"});
  // The report repeats the base path as it was given, directories included; the ends 16 and 64
  // give sizes 16 and 48.
  EXPECT_EQ(result.out, "file size = 64\nsub/dir/B.000 size=  16\nsub/dir/B.001 size=  48\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "sub/dir/B.000"), slice(blob, 0, 16));
  EXPECT_EQ(testing_support::read_file(dir / "sub/dir/B.001"), slice(blob, 16, 64));
  // Pieces go beside their inputs and not into the working directory.
  EXPECT_FALSE(fs::exists(dir / "B.000"));
}

TEST_F(Lensplit, APieceThatCannotBeCreatedPrintsOpenError) {
  const Bytes blob = pattern(40, 7);
  testing_support::write_file(dir / "B.dat", blob);
  testing_support::write_file(dir / "B.len", index_of({10, 20, 30}));
  // A directory that holds the second piece's name can't be opened as a file for writing.
  fs::create_directory(dir / "B.001");
  const RunResult result = run({"B"});
  EXPECT_EQ(result.out, "file size = 40\nB.000 size=  10\nopen error\n");
  EXPECT_EQ(result.status, exit_status(-1));
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), slice(blob, 0, 10));
  // The entry for B.002 is valid, but the run ends at the first piece that can't be created.
  EXPECT_FALSE(fs::exists(dir / "B.002"));
}

TEST_F(Lensplit, UnreadableInputsEndWith255) {
  // B.dat a directory: nothing printed. B.len a directory: after the size line.
  fs::create_directory(dir / "B.dat");
  RunResult result = run({"B"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, exit_status(-1));
  // The directory has to go before a regular file can take the name B.dat for the second half of
  // the test.
  fs::remove(dir / "B.dat");
  testing_support::write_file(dir / "B.dat", pattern(10, 9));
  fs::create_directory(dir / "B.len");
  result = run({"B"});
  EXPECT_EQ(result.out, "file size = 10\n");
  EXPECT_EQ(result.status, exit_status(-1));
  EXPECT_FALSE(fs::exists(dir / "B.000"));
}

}  // namespace
}  // namespace lensplit_e2e
