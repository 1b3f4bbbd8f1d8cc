// The split index reader over what only POSIX systems give it: a pipe that
// delivers entries in pieces, and a directory that opens but cannot be read.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>

#include "split_error.hpp"
#include "split_index_fixture.hpp"

namespace split_index_test {
namespace {

TEST(SplitIndexReader, ReadsEntriesThatArriveInPiecesFromAPipe) {
  std::vector<std::uint32_t> ends;
  std::string expected;
  std::uint32_t previous = 0;
  for (std::uint32_t i = 1; i <= 30000; ++i) {
    ends.push_back(i * 3);
    expected += std::to_string(previous) + "-" + std::to_string(i * 3) + " ";
    previous = i * 3;
  }
  const Bytes bytes = index_of(ends, 2);
  std::array<int, 2> fds{};
  ASSERT_EQ(pipe(fds.data()), 0);
  // Writes of 7 bytes make entries straddle the reader's refills.
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
      const std::size_t count = std::min<std::size_t>(7, bytes.size() - at);
      ASSERT_EQ(write(fds[1], bytes.data() + at, count), static_cast<ssize_t>(count));
    }
    close(fds[1]);
  });
  lensplit::SplitIndexReader reader{platform::File(fds[0])};
  EXPECT_EQ(describe(reader), expected + "end");
  writer.join();
}

TEST(SplitIndexReader, ReportsAReadFailureThatIsNotTheEnd) {
  testing_support::TempDir dir;
  auto opened = platform::open_for_reading(dir.path().c_str());  // a directory reads as EISDIR
  ASSERT_EQ(opened.error, 0);
  lensplit::SplitIndexReader reader(std::move(opened.file));
  EXPECT_THROW(reader.next(), lensplit::IndexReadError);
}

}  // namespace
}  // namespace split_index_test
