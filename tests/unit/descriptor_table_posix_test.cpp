// Room made in the descriptor table before the copying threads start.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform.hpp"

namespace {

// The slots of this process's descriptor table, as the system tells them.
std::size_t table_size() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
  }
  return 0;
}

std::ptrdiff_t open_descriptors() {
  const std::filesystem::directory_iterator listed("/proc/self/fd");
  return std::distance(begin(listed), end(listed));
}

TEST(DescriptorTable, IsGrownForTheDescriptorsAskedForWithinTheProcesssBound) {
  const std::size_t before = table_size();
  const std::ptrdiff_t open = open_descriptors();
  ASSERT_GT(before, 0U);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::size_t asked = 2 * before + 100;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= 4 * asked) GTEST_SKIP() << "descriptor bound too low";
  platform::reserve_descriptors(asked);
  EXPECT_GE(table_size(), asked);

  // Asked for more than the bound allows, the table takes what it allows.
  const rlimit low{asked * 3, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  platform::reserve_descriptors(asked * 10);
  EXPECT_GE(table_size(), asked * 3);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(open_descriptors(), open);
}

}  // namespace
