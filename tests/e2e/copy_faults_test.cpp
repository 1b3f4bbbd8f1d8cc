// Both programs copy from their input file while they write: an input that
// shrinks or fails to read midway, and the copy through a buffer where the
// kernel will not copy file to file. The faults come on cue from the
// preloaded copy_fault_shim.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "faults_fixture.hpp"

namespace {

using namespace faults;  // NOLINT(google-build-using-namespace)

std::string catch_line(const std::string& text) {
  return "catch " + text + "\n";
}

TEST_F(Faults, TheCopyThroughABufferGivesTheSameFiles) {
  const Bytes a = pattern(3 << 20, 40);  // more than the buffer holds
  const Bytes b = pattern(48, 41);
  const Bytes container = pack({{"A", a}, {"EMPTY", {}}, {"B", b}});
  testing_support::write_file(dir / "c.tvk", container);
  testing_support::write_file(dir / "B.dat", a);
  testing_support::write_file(dir / "B.len", index_of({1000, 1000, 3 << 20}));
  for (const bool refused : {false, true}) {
    RunOptions options;
    if (refused) inject(options, "refuse");
    fs::create_directory(dir / "out");
    options.cwd = dir / "out";
    RunResult result = tarvok({"../c.tvk"}, options);
    EXPECT_EQ(result.out, name_line("A") + name_line("EMPTY") + name_line("B")) << refused;
    EXPECT_EQ(testing_support::snapshot(dir / "out"),
              (std::map<std::string, Bytes>{{"A", a}, {"EMPTY", {}}, {"B", b}}))
        << refused;
    fs::remove_all(dir / "out");
    options.cwd = dir.path();
    result = lensplit({"B"}, options);
    EXPECT_EQ(result.out,
              "file size = 3145728\nB.000 size=1000\nB.001 size=   0\nB.002 size=3144728\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testing_support::read_file(dir / "B.000"), Bytes(a.begin(), a.begin() + 1000));
    EXPECT_EQ(testing_support::read_file(dir / "B.001"), Bytes{});
    EXPECT_EQ(testing_support::read_file(dir / "B.002"), Bytes(a.begin() + 1000, a.end()));
  }
}

// Where the machine has a memory file system apart from the working
// directory's, the kernel may refuse to copy between the two.
TEST_F(Faults, CopiesFromAnotherFileSystem) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const testing_support::TempDir here;  // under the system's temporary directory
  const fs::path container = fs::path("/dev/shm") / ("tarvok-test-" + std::to_string(getpid()));
  const Bytes a = pattern(100000, 42);
  testing_support::write_file(container, pack({{"A", a}}));
  RunOptions options;
  options.cwd = here.path();
  const RunResult result = tarvok({container.string()}, options);
  fs::remove(container);
  EXPECT_EQ(result.out, name_line("A"));
  EXPECT_EQ(testing_support::read_file(here / "A"), a);
}

TEST_F(Faults, AReadFailureAtTheDirectorysFirstByteEndsOnlyThatContainer) {
  testing_support::write_file(dir / "c.tvk", pack({{"A", pattern(16, 60)}}));
  // The next container comes through a FIFO, which the faults spare.
  const Bytes after = pattern(32, 61);
  ASSERT_EQ(mkfifo((dir / "next.fifo").c_str(), 0600), 0);
  RunOptions options;
  inject(options, "eio", 0);
  std::optional<FifoFeeder> feeder;
  options.while_running = [&] { feeder.emplace(dir / "next.fifo", pack({{"AFTER", after}})); };
  RunResult result = tarvok({"c.tvk", "next.fifo"}, options);
  feeder.reset();
  EXPECT_EQ(result.out, catch_line("c.tvk: " + std::string(std::strerror(EIO))) + name_line("AFTER"));
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(dir / "A"));
  EXPECT_EQ(testing_support::read_file(dir / "AFTER"), after);
  RunOptions listing;
  inject(listing, "eio", 0);
  listing.cwd = dir.path();
  result = testing_support::run_program(VOK_BINARY, {"list", "c.tvk"}, listing);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vok: c.tvk: " + std::string(std::strerror(EIO)) + "\n");
  EXPECT_EQ(result.status, 1);
}

// A file whose close fails was not written: the member, the piece or the
// container fails there, as a failed write does.
TEST_F(Faults, AFailedCloseIsAFailedWrite) {
  const Bytes a = pattern(16, 62);
  const Bytes b = pattern(32, 63);
  testing_support::write_file(dir / "c.tvk", pack({{"A", a}, {"B", b}, {"NEVER", a}}));
  testing_support::write_file(dir / "next.tvk", pack({{"N", a}}));
  testing_support::write_file(dir / "B.dat", b);
  testing_support::write_file(dir / "B.len", index_of({16, 32}));
  RunOptions options;
  inject(options, "close", 1);  // closes fail from the second output file on
  RunResult result = tarvok({"c.tvk", "next.tvk"}, options);
  // Each container fails at its own member, and only there.
  EXPECT_EQ(result.out, name_line("A") + name_line("B") + "catch unable to write to stream\n" + name_line("N") +
                            "catch unable to write to stream\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(dir / "NEVER"));
  result = lensplit({"B"}, options);
  EXPECT_EQ(result.out, "file size = 32\nB.000 size=  16\nwrite error\n");
  EXPECT_EQ(result.status, 255);
  // A container is synced before it is named: where that fails, nothing
  // is named, a new one or one edited in place.
  testing_support::write_file(dir / "old.tvk", pack({{"A", pattern(48, 1)}}));
  const Bytes old = testing_support::read_file(dir / "old.tvk");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pack", "-o", "n.tvk", "B.000"}, {"pack", "--force", "-o", "old.tvk", "B.000"},
        {"add", "old.tvk", "B.000"}, {"delete", "old.tvk", "A"}, {"rename", "old.tvk", "A", "Z"}}) {
    RunOptions packing;
    inject(packing, "fsync");
    packing.cwd = dir.path();
    result = testing_support::run_program(VOK_BINARY, args, packing);
    EXPECT_EQ(result.err, "vok: " + args[args[0] == "pack" ? (args[1] == "--force" ? 3 : 2) : 1] + ": " +
                              std::string(std::strerror(EIO)) + "\n")
        << args[0];
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(testing_support::read_file(dir / "old.tvk"), old) << args[0];
    // Neither the container nor a temporary is left.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.find("n.tvk") == std::string::npos && !name.ends_with(".tmp")) << entry.path();
    }
  }
}

TEST_F(Faults, AnInputThatShrinksOrFailsWhileCopiedEndsThere) {
  const Bytes big = pattern(64 * 1024, 44);
  const Bytes after = pattern(32, 45);
  const Bytes blob = pattern(4000, 46);
  struct Case {
    const char* mode;
    std::string text;  // the system's text for the failure
    std::size_t kept;  // how much of the first member or piece its file keeps
  };
  // The shrinking input loses half of the first range copied from it.
  const Case cases[] = {
      {"shrink", std::strerror(ENODATA), big.size() / 2},
      {"eio", std::strerror(EIO), 0},
  };
  for (const Case& c : cases) {
    testing_support::write_file(dir / "c.tvk", pack({{"BIG", big}, {"NEVER", after}}));
    RunOptions options;
    // Reads fail only in the data area: the directory is read as usual.
    inject(options, c.mode, 512);
    // The next container comes through a pipe, which the faults spare.
    const Bytes next = pack({{"AFTER", after}});
    options.stdin_data.assign(next.begin(), next.end());
    RunResult result = tarvok({"c.tvk", "/dev/stdin"}, options);
    EXPECT_EQ(result.out,
              name_line("BIG") + catch_line("c.tvk: " + c.text) + name_line("AFTER"))
        << c.mode;
    EXPECT_EQ(result.status, 0) << c.mode;
    EXPECT_EQ(testing_support::read_file(dir / "BIG"),
              Bytes(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(c.kept)))
        << c.mode;
    EXPECT_FALSE(fs::exists(dir / "NEVER")) << c.mode;
    EXPECT_EQ(testing_support::read_file(dir / "AFTER"), after) << c.mode;

    testing_support::write_file(dir / "B.dat", blob);
    testing_support::write_file(dir / "B.len", index_of({1000, 4000}));
    RunOptions split_options;
    inject(split_options, c.mode, 0);
    result = lensplit({"B"}, split_options);
    EXPECT_EQ(result.out, "file size = 4000\n") << c.mode;
    EXPECT_EQ(result.status, 255) << c.mode;
    EXPECT_EQ(testing_support::read_file(dir / "B.000"),
              Bytes(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(c.kept ? 500 : 0)))
        << c.mode;
    EXPECT_FALSE(fs::exists(dir / "B.001")) << c.mode;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }
}

}  // namespace

namespace {

TEST_F(Faults, ASplitIndexCutShortWhileReadIsAReadFailure) {
  // 20,000 one-byte pieces: the index is read in blocks, and the first
  // copy cuts it to 100 entries while most of it is still unread.
  constexpr std::uint32_t kPieces = 20000;
  std::vector<std::uint32_t> ends;
  for (std::uint32_t i = 1; i <= kPieces; ++i) ends.push_back(i);
  testing_support::write_file(dir / "B.dat", pattern(kPieces, 47));
  testing_support::write_file(dir / "B.len", index_of(ends));
  RunOptions options;
  inject(options, "cut", 8 + 4 * 100);
  options.environment.emplace_back("TARVOK_TEST_SHIM_FILE", (dir / "B.len").string());
  const RunResult result = lensplit({"B"}, options);
  EXPECT_EQ(result.status, 255);
  // The pieces of the first block read are written; then the end comes
  // before the size the index had when it was opened.
  const std::size_t first_block = (64 * 1024 - 8) / 4;
  std::string expected = "file size = 20000\n";
  for (std::size_t i = 0; i < first_block; ++i) {
    char line[32];  // NOLINT(*-avoid-c-arrays)
    std::snprintf(line, sizeof line, "B.%03zu size=   1\n", i);
    expected += line;
  }
  EXPECT_EQ(result.out, expected);
  EXPECT_FALSE(fs::exists(dir / ("B." + std::to_string(first_block))));
}

TEST_F(Faults, AStopSignalAtARenameLeavesNoTemporaryFile) {
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
  };
  // The signal arrives while the temporary file exists and before it is
  // renamed over the old file: it takes effect right after the rename.
  testing_support::write_file(dir / "c.tvk", pack({{"A", pattern(48, 1)}, {"B", pattern(16, 2)}}));
  testing_support::write_file(dir / "A", testing_support::bytes_of("old"));
  RunOptions options;
  inject(options, "stop");
  RunResult result = tarvok({"c.tvk"}, options);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, name_line("A"));
  EXPECT_TRUE(temporaries().empty());
  EXPECT_TRUE(testing_support::read_file(dir / "A").empty());  // the new file, not yet written
  EXPECT_FALSE(fs::exists(dir / "B"));

  testing_support::write_file(dir / "B.dat", pattern(64, 3));
  testing_support::write_file(dir / "B.len", index_of({16, 64}));
  testing_support::write_file(dir / "B.000", testing_support::bytes_of("old"));
  result = lensplit({"B"}, options);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "file size = 64\n");
  EXPECT_TRUE(temporaries().empty());
  EXPECT_FALSE(fs::exists(dir / "B.001"));
}

}  // namespace
