/*
 * Serves a container's bytes from a common::SourceFile and turns the platform's error codes into
 * exceptions. Every way of opening ends in the private constructor, which takes over the source or
 * throws. After that, directory slots come through view(), which keeps one block in memory, while
 * read() and copy_member() go to the source directly and leave that block alone. keep_rest()
 * narrows the source to the ranges still needed.
 */
#include "container_file.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "error.hpp"

namespace tarvok {

namespace {

// Directory slots are read at most this many bytes at a time: 4,096 slots.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
// The first read takes a page of slots and each later one twice as many, up
// to a block: a short directory brings few of the members' bytes with it.
constexpr std::size_t kFirstRead = 4096;

}  // namespace

ContainerFile::ContainerFile(const char* path)
    : ContainerFile(path, common::SourceFile::open(path, common::kStreamLimit)) {}

ContainerFile ContainerFile::standard_input(std::string shown_as) {
  platform::OpenResult input = platform::open_standard_input();
  // Thrown directly, as there is no object yet whose fail() could be called; `shown_as` is moved
  // from only after this check.
  if (input.error != 0) throw ContainerReadError(shown_as, platform::error_text(input.error), input.error);
  return {std::move(shown_as), common::SourceFile::from(std::move(input.file), common::kStreamLimit)};
}

ContainerFile ContainerFile::from_descriptor(int descriptor, std::string shown_as) {
  platform::OpenResult input = platform::duplicate_descriptor(descriptor);
  if (input.error != 0) throw ContainerReadError(shown_as, platform::error_text(input.error), input.error);
  return {std::move(shown_as), common::SourceFile::from(std::move(input.file), common::kStreamLimit)};
}

// path_ is set before the status is looked at, because fail() puts it in the message.
ContainerFile::ContainerFile(std::string path, common::SourceFile::Opened opened)
    : path_(std::move(path)) {
  switch (opened.status) {
    case common::SourceFile::Status::ok:
      source_ = std::move(opened.source);
      return;
    case common::SourceFile::Status::out_of_memory:
      throw OutOfMemoryError();
    case common::SourceFile::Status::system_error:
    case common::SourceFile::Status::too_large:
      fail(opened.error);
  }
}

void ContainerFile::fail(platform::ErrorCode code) const {
  throw ContainerReadError(path_, platform::error_text(code), code);
}

// The span points into the source's memory or into block_, so a later call that reads a new block
// overwrites what an earlier span shows.
std::span<const std::uint8_t> ContainerFile::view(std::uint64_t offset, std::size_t count) {
  // A container held in memory is looked into where it lies.
  if (const auto bytes = source_.in_memory(); !bytes.empty()) {
    return bytes.subspan(static_cast<std::size_t>(offset), count);
  }
  // At first block_size_ is 0, so a first request for one or more bytes leads to a read.
  if (offset < block_offset_ || offset + count > block_offset_ + block_size_) {
    // Allocated once at full size, so the growing reads fit without another allocation.
    if (!block_) block_.reset(new std::uint8_t[kBlockSize]);  // NOLINT(*-avoid-c-arrays)
    // Reads ask for 4096, 8192, 16384, 32768 and then 65536 bytes each time.
    read_size_ = read_size_ == 0 ? kFirstRead : std::min(kBlockSize, read_size_ * 2);
    // The caller keeps offset + count within the size, and count below a read.
    const auto length = static_cast<std::size_t>(
        std::min<std::uint64_t>(read_size_, source_.readable_from(offset)));
    if (length < count) fail(platform::end_of_file_code());
    // Marks the block empty before it is overwritten: if the read fails, no later call can take
    // its bytes for the old block.
    block_size_ = 0;
    const platform::ErrorCode error = source_.read(offset, std::span(block_.get(), length));
    if (error != 0) fail(error);
    // The block begins at the offset asked for, not at a multiple of its size. With 4096 bytes
    // read from 0, a request for 16 bytes at 4084 would end at 4100, so the next block starts at
    // 4084 and holds the request whole.
    block_offset_ = offset;
    block_size_ = length;
  }
  return {block_.get() + (offset - block_offset_), count};
}

void ContainerFile::read(std::uint64_t offset, std::span<std::uint8_t> into) {
  if (const platform::ErrorCode error = source_.read(offset, into); error != 0) fail(error);
}

void ContainerFile::copy_member(const MemberRange& range, platform::File& to) {
  const platform::CopyResult copied = source_.copy_to(to, range.offset, range.length);
  if (copied.status != platform::CopyResult::Status::ok) raise(copied);
}

// A failed read names the container, a failed write does not. The other statuses leave the switch
// for the throw below it, so that no path returns.
void ContainerFile::raise(const platform::CopyResult& failed) const {
  switch (failed.status) {
    case platform::CopyResult::Status::read_failed:
      fail(failed.error);
    case platform::CopyResult::Status::write_failed:
      throw WriteError(failed.error);
    case platform::CopyResult::Status::ok:
    case platform::CopyResult::Status::out_of_memory:
      break;
  }
  throw OutOfMemoryError();
}

bool ContainerFile::keep_rest(common::SourceFile::Range directory, std::uint64_t data_from) {
  std::array<common::SourceFile::Range, 2> ranges{directory};
  std::size_t count = 1;
  // The comparison keeps the subtraction from wrapping; where no data is left, only the directory
  // range is passed on.
  if (data_from < source_.size()) ranges[count++] = {data_from, source_.size() - data_from};
  platform::ErrorCode error = 0;
  switch (source_.keep_only(std::span(ranges).first(count), error)) {
    case common::SourceFile::Status::ok:
      return true;
    case common::SourceFile::Status::too_large:
      // The one refusal that is not thrown: the caller learns of it from the result.
      return false;
    case common::SourceFile::Status::out_of_memory:
      throw OutOfMemoryError();
    case common::SourceFile::Status::system_error:
      break;
  }
  fail(error);
}

void ContainerFile::close() {
  const platform::ErrorCode error = source_.close();
  if (error != 0) fail(error);
}

}  // namespace tarvok
