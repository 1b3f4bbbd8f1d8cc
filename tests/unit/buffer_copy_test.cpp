// The copy through a buffer, which the Windows programs always take and
// the Linux ones take where the kernel will not copy: a seam makes its
// reads and writes fail, or its input end early, on cue.

#include "buffer_copy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "container_builder.hpp"

namespace {

using Status = platform::CopyResult::Status;
using testing_support::Bytes;

struct Outcome {
  platform::CopyResult result;
  Bytes written;
  std::vector<std::size_t> read_sizes;
};

// Copies `length` bytes from `offset` of `source` through a buffer of
// `buffer_size`; reads fail with `read_error` from byte `fail_from` on, the
// source ends after `available` bytes, and writes fail past `write_room`.
Outcome copy(const Bytes& source, std::uint64_t offset, std::uint64_t length,
             std::size_t buffer_size, std::size_t available, std::uint64_t fail_from = ~0ULL,
             std::size_t write_room = ~std::size_t{0}) {
  Outcome outcome;
  std::vector<std::uint8_t> buffer(buffer_size);
  const auto read = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    outcome.read_sizes.push_back(into.size());
    if (at >= fail_from) return platform::File::ReadResult{0, 5};
    if (at >= available) return platform::File::ReadResult{0, 0};
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), available - at));
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    return platform::File::ReadResult{count, 0};
  };
  const auto write = [&](std::span<const std::uint8_t> bytes) {
    if (outcome.written.size() + bytes.size() > write_room) return false;
    outcome.written.insert(outcome.written.end(), bytes.begin(), bytes.end());
    return true;
  };
  outcome.result = common::copy_through(buffer, offset, length, read, write);
  return outcome;
}

TEST(BufferCopy, CopiesTheRangeInBufferSizedReads) {
  const Bytes source = testing_support::pattern(100, 1);
  const Outcome whole = copy(source, 10, 75, 32, source.size());
  EXPECT_EQ(whole.result.status, Status::ok);
  EXPECT_EQ(whole.written, Bytes(source.begin() + 10, source.begin() + 85));
  EXPECT_EQ(whole.read_sizes, (std::vector<std::size_t>{32, 32, 11}));
  const Outcome nothing = copy(source, 100, 0, 32, source.size());
  EXPECT_EQ(nothing.result.status, Status::ok);
  EXPECT_TRUE(nothing.read_sizes.empty());
}

TEST(BufferCopy, TellsTheFailingSideApart) {
  const Bytes source = testing_support::pattern(100, 2);
  // The input ends early (it shrank): what was read is written, then the end.
  const Outcome shrunk = copy(source, 0, 100, 32, 40);
  EXPECT_EQ(shrunk.result.status, Status::read_failed);
  EXPECT_EQ(shrunk.result.error, platform::end_of_file_code());
  EXPECT_EQ(shrunk.written, Bytes(source.begin(), source.begin() + 40));
  // A read fails midway: its own code, and what came before stays written.
  const Outcome failed = copy(source, 0, 100, 32, source.size(), 64);
  EXPECT_EQ(failed.result.status, Status::read_failed);
  EXPECT_EQ(failed.result.error, 5);
  EXPECT_EQ(failed.written, Bytes(source.begin(), source.begin() + 64));
  // A write fails: the write's failure, whatever the input.
  const Outcome full = copy(source, 0, 100, 32, source.size(), ~0ULL, 50);
  EXPECT_EQ(full.result.status, Status::write_failed);
  EXPECT_EQ(full.written, Bytes(source.begin(), source.begin() + 32));
  // No buffer: no memory, and nothing read.
  const Outcome no_buffer = copy(source, 0, 10, 0, source.size());
  EXPECT_EQ(no_buffer.result.status, Status::out_of_memory);
  EXPECT_TRUE(no_buffer.read_sizes.empty());
}

}  // namespace
