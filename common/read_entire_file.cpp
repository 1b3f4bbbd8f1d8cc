// Reading a file whole, on any platform: open it, ask its size, and read.

#include <algorithm>
#include <array>
#include <limits>
#include <new>

#include "platform.hpp"

namespace platform {

namespace {

constexpr std::size_t kFirstStreamChunk = std::size_t{64} * 1024;

WholeFile failure(ErrorCode code) noexcept {
  WholeFile result;
  result.status = WholeFile::Status::system_error;
  result.error = code;
  return result;
}

// Fills `buffer` with exactly `size` bytes.
ErrorCode read_sized(File& file, common::ByteBuffer& buffer, std::size_t size) noexcept {
  while (buffer.size() < size) {
    const auto [count, error] = file.read_some(buffer.spare());
    if (error != 0) return error;
    // The file ended before its size: it shrank while it was read.
    if (count == 0) return end_of_file_code();
    buffer.commit(count);
  }
  return 0;
}

}  // namespace

// The buffer grows by doubling, and comparing with half the limit first keeps the doubling from
// overflowing. With a limit of 100 KiB, an empty buffer asks for 64 KiB, then for 100 KiB since 64
// is above 50, and the next full buffer reaches the limit check. A read error leaves the bytes
// already committed in `buffer`.
ErrorCode read_to_end(File& file, common::ByteBuffer& buffer, std::size_t limit) {
  for (;;) {
    if (buffer.size() == buffer.capacity()) {
      if (buffer.capacity() >= limit) {
        // A buffer full at the limit may hold the whole input or just its start, so one more byte
        // is asked for: none means an exact fit, one means too large.
        std::array<std::uint8_t, 1> probe{};
        const auto [count, error] = file.read_some(probe);
        if (error != 0) return error;
        return count == 0 ? 0 : file_too_large_code();
      }
      const std::size_t grown = buffer.capacity() > limit / 2 ? limit : buffer.capacity() * 2;
      buffer.reserve(std::max(grown, std::min(kFirstStreamChunk, limit)));
    }
    const auto [count, error] = file.read_some(buffer.spare());
    if (error != 0) return error;
    if (count == 0) return 0;
    buffer.commit(count);
  }
}

WholeFile read_entire_file(const char* path, std::size_t stream_limit) noexcept {
  OpenResult opened = open_for_reading(path);
  if (opened.error != 0) return failure(opened.error);
  File& file = opened.file;
  const FileSize size = size_of(file);
  if (size.error != 0) return failure(size.error);

  WholeFile result;
  ErrorCode error = 0;
  try {
    if (size.known) {
      // Checked before the casts below, which on a 32-bit build would cut a larger size down and
      // pass a part of the file off as the whole.
      if (size.size > std::numeric_limits<std::size_t>::max())
        return failure(file_too_large_code());
      result.buffer = common::ByteBuffer::for_reading(static_cast<std::size_t>(size.size));
      error = read_sized(file, result.buffer, static_cast<std::size_t>(size.size));
    } else {
      error = read_to_end(file, result.buffer, stream_limit);
    }
  } catch (const std::bad_alloc&) {
    result.status = WholeFile::Status::out_of_memory;
    return result;
  }
  if (error != 0) return failure(error);
  // A failed close turns the result into a failure, and the bytes already read are dropped with
  // `result`.
  if (!file.close()) return failure(last_error());
  return result;
}

}  // namespace platform
