/*
 * Serves one input by offset from wherever its bytes now lie: the open file, memory, or a copy of
 * selected ranges. Both ways of opening end in one routine that chooses between file and memory.
 * Reads and copies then test in_memory_ first, kept_count_ second and kept_file_ last, so this
 * state changes only once the bytes it points to are in place. keep_only moves an input from its
 * file to the copied ranges. Callers go on using the input's own offsets, which are translated on
 * each access.
 */
#include "source_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "descriptor_budget.hpp"

namespace common {

namespace {

using Status = SourceFile::Status;

constexpr std::size_t kFirstStreamChunk = std::size_t{64} * 1024;

SourceFile::Opened failure(platform::ErrorCode code) noexcept {
  return {Status::system_error, code, {}};
}

// Reads the rest of `file` to its end into `buffer`, up to `limit` bytes
// held in all; more is "file too large". Throws std::bad_alloc.
platform::ErrorCode read_to_end(platform::File& file, ByteBuffer& buffer, std::size_t limit) {
  for (;;) {
    if (buffer.size() == buffer.capacity()) {
      // A full buffer at the limit may hold exactly the whole input, so one more byte is asked
      // for: none means the end, one means too much.
      if (buffer.capacity() >= limit) {
        std::array<std::uint8_t, 1> probe{};
        const auto [count, error] = file.read_some(probe);
        if (error != 0) return error;
        return count == 0 ? 0 : platform::file_too_large_code();
      }
      // Comparing with half the limit keeps the doubling from overflowing or passing the limit.
      // With a limit of 4294967295, a capacity of 2147483648 is over half and grows straight to
      // the limit. The next line lifts an empty buffer, whose double is still 0, to the first
      // chunk.
      const std::size_t grown = buffer.capacity() > limit / 2 ? limit : buffer.capacity() * 2;
      buffer.reserve(std::max(grown, std::min(kFirstStreamChunk, limit)));
    }
    const auto [count, error] = file.read_some(buffer.spare());
    if (error != 0) return error;
    if (count == 0) return 0;
    buffer.commit(count);
  }
}

}  // namespace

SourceFile::Opened SourceFile::open(const char* path, std::size_t stream_limit) noexcept {
  // Lives outside the loop so that the last failure is still there to report once wait_for_one
  // declines another try.
  platform::OpenResult opened;
  // Descriptors held in flight by other runs of the process are soon free.
  for (int tries = 0; (opened = platform::open_for_reading(path)).error != 0 &&
                      descriptor_budget::wait_for_one(opened.error, tries);) {
  }
  if (opened.error != 0) return failure(opened.error);
  return made(std::move(opened.file), stream_limit, true);
}

SourceFile::Opened SourceFile::from(platform::File file, std::size_t stream_limit) noexcept {
  return made(std::move(file), stream_limit, false);
}

SourceFile::Opened SourceFile::made(platform::File file, std::size_t stream_limit,
                                    bool opened_here) noexcept {
  const platform::FileSize known = platform::size_of(file);
  if (known.error != 0) return failure(known.error);

  Opened result;
  SourceFile& source = result.source;
  source.file_ = std::move(file);
  source.device_ = known.device;
  source.inode_ = known.inode;
  if (known.known && known.size != 0) {
    // Standard input may stand past its first byte: it is read from there.
    if (!opened_here) source.base_ = std::min(platform::position_of(source.file_), known.size);
    // A file of 1000 bytes handed over at position 100 gets base_ 100 and size_ 900. A position
    // past the end is cut to 1000, which leaves size_ 0 instead of wrapping around.
    source.size_ = known.size - source.base_;
    return result;
  }
  try {
    if (known.known) {
      // A regular file of 0 bytes may still have some: one read tells.
      std::array<std::uint8_t, 1> probe{};
      const auto [count, error] = source.file_.read_some(probe);
      if (error != 0) return failure(error);
      if (count == 0) return result;
      source.memory_ = ByteBuffer::with_capacity(kFirstStreamChunk);
      // The probe has already taken this byte from the file, so it must go in before the rest is
      // read.
      source.memory_.spare()[0] = probe[0];
      source.memory_.commit(1);
    }
    const platform::ErrorCode error = read_to_end(source.file_, source.memory_, stream_limit);
    if (error != 0) return failure(error);
  } catch (const std::bad_alloc&) {
    return {Status::out_of_memory, 0, {}};
  }
  // base_ stays 0 here: memory_ begins with the first byte that was read, which is offset 0.
  source.size_ = source.memory_.size();
  source.in_memory_ = true;
  if (!source.file_.close()) return failure(platform::last_error());
  return result;
}

namespace {

// A read may give fewer bytes than asked, so this repeats until `into` is full: if 10 bytes at 40
// yield 6, the next asks for 4 at 46. An empty `into` succeeds without a read.
platform::ErrorCode read_whole(platform::File& file, std::uint64_t offset,
                               std::span<std::uint8_t> into) noexcept {
  while (!into.empty()) {
    const auto [count, error] = file.read_at(offset, into);
    if (error != 0) return error;
    if (count == 0) return platform::end_of_file_code();
    offset += count;
    into = into.subspan(count);
  }
  return 0;
}

}  // namespace

// Finds the kept range that holds the whole request; one that spans two ranges finds none. The sum
// of offset and length is never formed, as it could overflow, and the first two tests keep both
// subtractions from wrapping. For a range of 50 bytes at 100, 30 bytes at 120 fit (20 <= 20) and
// 31 do not (20 <= 19).
const SourceFile::Kept* SourceFile::kept_holding(std::uint64_t offset,
                                                 std::uint64_t length) const noexcept {
  for (std::size_t index = 0; index < kept_count_; ++index) {
    const Kept& kept = kept_[index];
    if (offset >= kept.range.offset && length <= kept.range.length &&
        offset - kept.range.offset <= kept.range.length - length) {
      return &kept;
    }
  }
  return nullptr;
}

platform::ErrorCode SourceFile::read(std::uint64_t offset, std::span<std::uint8_t> into) noexcept {
  if (in_memory_) {
    std::memcpy(into.data(), memory_.bytes().data() + offset, into.size());
    return 0;
  }
  if (kept_count_ == 0) return read_whole(file_, base_ + offset, into);
  const Kept* kept = kept_holding(offset, into.size());
  if (kept == nullptr) return platform::end_of_file_code();
  // With ranges of 100 bytes at 0 and 50 bytes at 500, the second is stored at 100, so offset 520
  // is found at 120.
  const std::uint64_t at = kept->at + (offset - kept->range.offset);
  if (kept_file_.is_open()) return read_whole(kept_file_, at, into);
  std::memcpy(into.data(), memory_.bytes().data() + at, into.size());
  return 0;
}

std::uint64_t SourceFile::readable_from(std::uint64_t offset) const noexcept {
  if (kept_count_ == 0) return offset < size_ ? size_ - offset : 0;
  const Kept* kept = kept_holding(offset, 0);
  return kept == nullptr ? 0 : kept->range.offset + kept->range.length - offset;
}

platform::CopyResult SourceFile::copy_to(platform::File& to, std::uint64_t offset,
                                         std::uint64_t length) noexcept {
  std::span<const std::uint8_t> bytes;
  if (in_memory_) {
    bytes = memory_.bytes().subspan(static_cast<std::size_t>(offset),
                                    static_cast<std::size_t>(length));
  } else if (kept_count_ == 0) {
    // Bytes still in a file go from file to file; only those in memory take the write at the end.
    return platform::copy_range(file_, base_ + offset, length, to);
  } else {
    const Kept* kept = kept_holding(offset, length);
    if (kept == nullptr) {
      return {platform::CopyResult::Status::read_failed, platform::end_of_file_code()};
    }
    const std::uint64_t at = kept->at + (offset - kept->range.offset);
    if (kept_file_.is_open()) return platform::copy_range(kept_file_, at, length, to);
    bytes = memory_.bytes().subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
  }
  if (!to.write_all(bytes)) return {platform::CopyResult::Status::write_failed, 0};
  return {};
}

// Appends each range to `to` and notes where it went; 0, or a failing read's
// code (a failing write is given as -1).
platform::ErrorCode SourceFile::copy_kept(std::span<const Range> ranges, platform::File& to) noexcept {
  std::uint64_t at = 0;
  std::size_t count = 0;
  for (const Range& range : ranges) {
    const platform::CopyResult copied =
        platform::copy_range(file_, base_ + range.offset, range.length, to);
    if (copied.status == platform::CopyResult::Status::read_failed) return copied.error;
    if (copied.status != platform::CopyResult::Status::ok) return -1;
    kept_[count++] = {range, at};
    at += range.length;
  }
  // Set only after the last range is copied: until then reads ignore kept_ and still use file_, so
  // a failure midway leaves the input usable.
  kept_count_ = count;
  return 0;
}

Status SourceFile::keep_only(std::span<const Range> ranges, platform::ErrorCode& error) noexcept {
  // An input wholly in memory has closed its file already, and a second call leaves the first
  // selection as it is.
  if (in_memory_ || kept_count_ != 0 || ranges.size() > kept_.size()) return Status::ok;
  const std::uint64_t total = std::accumulate(
      ranges.begin(), ranges.end(), std::uint64_t{0},
      [](std::uint64_t sum, const Range& range) { return sum + range.length; });

  platform::OpenResult unnamed = platform::create_unnamed_temporary();
  if (unnamed.error == 0) {
    error = copy_kept(ranges, unnamed.file);
    if (error == 0) {
      // The copy is put in place before the close, so reads use it even when closing fails and
      // system_error is returned.
      kept_file_ = std::move(unnamed.file);
      error = close();
      return error == 0 ? Status::ok : Status::system_error;
    }
    kept_count_ = 0;
    if (error != -1) return Status::system_error;
    // The temporary file system is full: memory may still do.
  }
  // Checked before anything is allocated or closed; a total of exactly 16 MiB is already refused.
  if (total >= kKeptInMemoryLimit) return Status::too_large;
  try {
    memory_ = ByteBuffer::with_capacity(static_cast<std::size_t>(std::max<std::uint64_t>(total, 1)));
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  }
  std::size_t count = 0;
  for (const Range& range : ranges) {
    const auto length = static_cast<std::size_t>(range.length);
    error = read_whole(file_, base_ + range.offset, memory_.spare().first(length));
    if (error != 0) return Status::system_error;
    // The size before the commit is where this range starts in memory_, so the two lines cannot be
    // swapped.
    kept_[count++] = {range, memory_.size()};
    memory_.commit(length);
  }
  kept_count_ = count;
  error = close();
  return error == 0 ? Status::ok : Status::system_error;
}

// Closing again is harmless: a file that is not open gives 0.
platform::ErrorCode SourceFile::close() noexcept {
  if (!file_.is_open()) return 0;
  return file_.close() ? 0 : platform::last_error();
}

}  // namespace common
