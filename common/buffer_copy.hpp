#pragma once

// The copy that every platform can do: read at explicit offsets into one
// reused buffer, write from it. Kept apart from the system calls so that the
// loop itself can be tested with any reader and writer.

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform.hpp"

namespace common {

// The reused buffer, one per thread, made on first use; empty when no memory
// can be had.
std::span<std::uint8_t> copy_buffer() noexcept;

// Copies `length` bytes from offset `offset`: `read(offset, into)` gives a
// File::ReadResult, `write(bytes)` gives false when the bytes cannot all be
// written. A read that gives nothing before `length` bytes is an early end.
template <typename Read, typename Write>
platform::CopyResult copy_through(std::span<std::uint8_t> buffer, std::uint64_t offset,
                                  std::uint64_t length, Read&& read, Write&& write) noexcept {
  using Status = platform::CopyResult::Status;
  if (length != 0 && buffer.empty()) return {Status::out_of_memory, 0};
  while (length != 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const platform::File::ReadResult got = read(offset, buffer.first(want));
    if (got.error != 0) return {Status::read_failed, got.error};
    if (got.count == 0) return {Status::read_failed, platform::end_of_file_code()};
    if (!write(std::span<const std::uint8_t>(buffer.first(got.count)))) {
      return {Status::write_failed, platform::last_error()};
    }
    offset += got.count;
    length -= got.count;
  }
  return {Status::ok, 0};
}

// copy_through over two open files.
platform::CopyResult copy_between(platform::File& from, std::uint64_t offset, std::uint64_t length,
                                  platform::File& to) noexcept;

}  // namespace common
