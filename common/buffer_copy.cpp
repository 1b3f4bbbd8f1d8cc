/*
 * Lends each thread one reused buffer and hands it, with two open files wrapped as read and write
 * callbacks, to the copy_through loop.
 */
#include "buffer_copy.hpp"

#include <memory>
#include <new>

namespace common {

namespace {
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
}  // namespace

std::span<std::uint8_t> copy_buffer() noexcept {
  // Not zero-filled: only bytes read into it are ever written out.
  static thread_local const std::unique_ptr<std::uint8_t[]> buffer(  // NOLINT(*-avoid-c-arrays)
      new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  // A failed allocation is remembered: the initializer runs once per thread, so later calls on
  // that thread return an empty span too.
  if (!buffer) return {};
  return {buffer.get(), kCopyBufferSize};
}

platform::CopyResult copy_between(platform::File& from, std::uint64_t offset, std::uint64_t length,
                                  platform::File& to) noexcept {
  return copy_through(
      copy_buffer(), offset, length,
      [&from](std::uint64_t at, std::span<std::uint8_t> into) { return from.read_at(at, into); },
      [&to](std::span<const std::uint8_t> bytes) { return to.write_all(bytes); });
}

}  // namespace common
