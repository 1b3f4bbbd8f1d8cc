#include "split_index_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "container_builder.hpp"
#include "split_error.hpp"
#include "temp_dir.hpp"

namespace {

using testing_support::Bytes;

Bytes index_of(const std::vector<std::uint32_t>& ends, std::size_t trailing = 0,
               std::uint8_t header_fill = 0) {
  Bytes out(8, header_fill);
  for (std::uint32_t end : ends) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
  }
  out.insert(out.end(), trailing, 0xEE);
  return out;
}

std::string describe(lensplit::SplitIndexReader& reader) {
  std::string trace;
  while (const auto piece = reader.next()) {
    trace += std::to_string(piece->start) + "-" + std::to_string(piece->end) + " ";
  }
  return trace + "end";
}

std::string read_index(const Bytes& bytes) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "B.len", bytes);
  auto opened = platform::open_for_reading((dir / "B.len").c_str());
  EXPECT_EQ(opened.error, 0);
  lensplit::SplitIndexReader reader(std::move(opened.file));
  return describe(reader);
}

TEST(SplitIndexReader, YieldsThePiecesOfEachIndex) {
  struct Case {
    const char* what;
    Bytes index;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "end"},
      {"header cut short", Bytes(5, 1), "end"},
      {"header only", Bytes(8, 1), "end"},
      {"header and 3 bytes", Bytes(11, 1), "end"},
      {"one entry", index_of({7}), "0-7 end"},
      {"the 100/250/250 example", index_of({100, 250, 250}), "0-100 100-250 250-250 end"},
      {"1 trailing byte", index_of({5, 9}, 1), "0-5 5-9 end"},
      {"3 trailing bytes", index_of({5, 9}, 3), "0-5 5-9 end"},
      {"the header's bytes have no effect", index_of({3, 4}, 0, 0xFF), "0-3 3-4 end"},
      {"values are not checked", index_of({50, 20, 0xFFFFFFFF}), "0-50 50-20 20-4294967295 end"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_index(c.index), c.expected) << c.what;
}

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
