// The test support itself: a program a test starts can neither outlive the
// test nor fill the disk.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;

// Whether process `pid` still runs (a zombie left for init to reap does not).
bool runs(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field;
  std::string name;
  std::string state;
  if (!(stat >> pid_field >> name >> state)) return false;
  return state != "Z" && state != "X";
}

TEST(Process, AProgramThatWritesForeverIsStoppedWithAllItStarted) {
  fs::path left;
  long background = 0;
  {
    const testing_support::TempDir dir;
    left = dir.path();
    RunOptions options;
    options.cwd = dir.path();
    options.timeout = std::chrono::seconds(1);
    const auto started = std::chrono::steady_clock::now();
    // A child in the background, and output that never ends.
    const auto result = testing_support::run_program(
        "/bin/sh", {"-c", "sleep 100 & echo $! > pid; while :; do echo x; done > out"}, options);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::ifstream(dir / "pid") >> background;
    ASSERT_GT(background, 0);
  }
  EXPECT_FALSE(fs::exists(left));
  for (int i = 0; i < 1000 && runs(background); ++i) usleep(1000);
  EXPECT_FALSE(runs(background));
}

TEST(Process, AFileSizeLimitBoundsWhatAProgramWrites) {
  const testing_support::TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.file_size_limit = 1 << 20;
  const auto result =
      testing_support::run_program("/bin/sh", {"-c", "exec cat /dev/zero > big"}, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGXFSZ);  // the default disposition, as from a shell
  EXPECT_EQ(fs::file_size(dir / "big"), 1U << 20);
}

}  // namespace
