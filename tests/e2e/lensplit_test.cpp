// Runs the built lensplit in a fresh directory and compares the exact bytes it
// prints, its exit status and the files it leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern;
using testing_support::RunOptions;
using testing_support::RunResult;
using Files = std::map<std::string, Bytes>;

Bytes index_of(const std::vector<std::uint32_t>& ends) {
  Bytes out = testing_support::bytes_of("LENINDEX");
  for (std::uint32_t end : ends) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
  }
  return out;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

class Lensplit : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = dir.path();
    return testing_support::run_program(LENSPLIT_BINARY, args, options);
  }

  // Writes B.dat and B.len, runs lensplit B and checks its output, status and
  // the piece files left beside the inputs.
  void expect_split(const Bytes& blob, const Bytes& index, const std::string& expected_out,
                    int expected_status, Files expected_pieces, const std::string& what,
                    RunOptions options = {}) {
    testing_support::write_file(dir / "B.dat", blob);
    testing_support::write_file(dir / "B.len", index);
    const RunResult result = run({"B"}, options);
    EXPECT_EQ(result.out, expected_out) << what;
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(result.status, expected_status) << what;
    expected_pieces["B.dat"] = blob;
    expected_pieces["B.len"] = index;
    EXPECT_EQ(testing_support::snapshot(dir.path()), expected_pieces) << what;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }

  testing_support::TempDir dir;
};

TEST_F(Lensplit, NoArgumentEndsWith254) {
  const RunResult result = run({});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 254);
}

TEST_F(Lensplit, MissingInputsEndWith255) {
  RunResult result = run({"B"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 255);

  testing_support::write_file(dir / "B.dat", pattern(300, 1));
  result = run({"B"});
  EXPECT_EQ(result.out, "file size = 300\n");
  EXPECT_EQ(result.status, 255);
}

TEST_F(Lensplit, SplitsEachIndex) {
  const Bytes blob = pattern(300, 2);
  struct Case {
    const char* what;
    Bytes blob;
    Bytes index;
    std::string out;
    int status;
    Files pieces;
  };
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
       253,
       {{"B.000", slice(blob, 0, 100)}}},
      {"an entry beyond the blob stops the run",
       blob,
       index_of({10, 301}),
       "file size = 300\nB.000 size=  10\n",
       253,
       {{"B.000", slice(blob, 0, 10)}}},
      {"an entry far beyond the blob", blob, index_of({0xFFFFFFFF}), "file size = 300\n", 253, {}},
      {"a five-digit size widens the field",
       pattern(12345, 3),
       index_of({12345}),
       "file size = 12345\nB.000 size=12345\n",
       0,
       {{"B.000", pattern(12345, 3)}}},
  };
  for (const auto& c : cases) expect_split(c.blob, c.index, c.out, c.status, c.pieces, c.what);
}

TEST_F(Lensplit, NamesThe1001stPieceB1000) {
  std::vector<std::uint32_t> ends;
  for (std::uint32_t i = 1; i <= 1001; ++i) ends.push_back(i);
  const Bytes blob = pattern(1001, 4);
  testing_support::write_file(dir / "B.dat", blob);
  testing_support::write_file(dir / "B.len", index_of(ends));
  const RunResult result = run({"B"});
  EXPECT_EQ(result.status, 0);
  const std::string tail = "B.998 size=   1\nB.999 size=   1\nB.1000 size=   1\n";
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), slice(blob, 0, 1));
  EXPECT_EQ(testing_support::read_file(dir / "B.1000"), slice(blob, 1000, 1001));
  EXPECT_FALSE(fs::exists(dir / "B.1001"));
}

TEST_F(Lensplit, WritesBesideABasePathWithDirectoriesAndIgnoresFurtherArguments) {
  fs::create_directories(dir / "sub/dir");
  const Bytes blob = pattern(64, 5);
  testing_support::write_file(dir / "sub/dir/B.dat", blob);
  testing_support::write_file(dir / "sub/dir/B.len", index_of({16, 64}));
  testing_support::write_file(dir / "sub/dir/B.001", pattern(5000, 6));  // replaced
  const RunResult result = run({"sub/dir/B", "other", "-x"});
  EXPECT_EQ(result.out, "file size = 64\nsub/dir/B.000 size=  16\nsub/dir/B.001 size=  48\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "sub/dir/B.000"), slice(blob, 0, 16));
  EXPECT_EQ(testing_support::read_file(dir / "sub/dir/B.001"), slice(blob, 16, 64));
  EXPECT_FALSE(fs::exists(dir / "B.000"));
}

TEST_F(Lensplit, APieceThatCannotBeCreatedPrintsOpenError) {
  const Bytes blob = pattern(40, 7);
  testing_support::write_file(dir / "B.dat", blob);
  testing_support::write_file(dir / "B.len", index_of({10, 20, 30}));
  fs::create_directory(dir / "B.001");
  const RunResult result = run({"B"});
  EXPECT_EQ(result.out, "file size = 40\nB.000 size=  10\nopen error\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), slice(blob, 0, 10));
  EXPECT_FALSE(fs::exists(dir / "B.002"));
}

TEST_F(Lensplit, AFailingWritePrintsWriteErrorAndKeepsWhatWasWritten) {
  const Bytes blob = pattern(1000, 8);
  RunOptions options;
  options.file_size_limit = 150;
  expect_split(blob, index_of({100, 400, 500}), "file size = 1000\nB.000 size= 100\nwrite error\n",
               255, {{"B.000", slice(blob, 0, 100)}, {"B.001", slice(blob, 100, 250)}},
               "file size limit", options);
}

TEST_F(Lensplit, UnreadableInputsEndWith255) {
  // B.dat a directory: nothing printed. B.len a directory: after the size line.
  fs::create_directory(dir / "B.dat");
  RunResult result = run({"B"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 255);
  fs::remove(dir / "B.dat");
  testing_support::write_file(dir / "B.dat", pattern(10, 9));
  fs::create_directory(dir / "B.len");
  result = run({"B"});
  EXPECT_EQ(result.out, "file size = 10\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(fs::exists(dir / "B.000"));
}

TEST_F(Lensplit, ABlobThatCannotBeHeldInMemoryEndsWith255) {
  // A sparse blob of 1 TiB costs no disk, and no machine here can hold it.
  testing_support::write_file(dir / "B.len", index_of({1}));
  testing_support::write_file(dir / "B.dat", Bytes{});
  fs::resize_file(dir / "B.dat", std::uintmax_t{1} << 40);
  RunOptions options;
  options.environment = {{"ASAN_OPTIONS", "allocator_may_return_null=1"}};
  const RunResult result = run({"B"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(fs::exists(dir / "B.000"));
}

}  // namespace
