#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace common {

namespace detail {
// Frees malloc'd memory, or unmaps a mapped buffer of `mapped_size` bytes.
struct BufferRelease {
  std::size_t mapped_size = 0;
  void operator()(std::uint8_t* p) const noexcept;
};
}  // namespace detail

// A whole input file held in memory. The bytes are not zero-filled when the
// buffer is made: they are always overwritten by the read that fills them.
// Sizes are 64-bit so that no size arithmetic can wrap.
class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;

  // A buffer able to hold `capacity` bytes, holding none yet, that may grow.
  // Throws std::bad_alloc when the memory cannot be had.
  static ByteBuffer with_capacity(std::size_t capacity);

  // A buffer for exactly `size` bytes about to be read in one go, such as a
  // regular file of known size. Large ones are mapped so that filling them
  // costs few page faults. Throws std::bad_alloc when the memory cannot be had.
  static ByteBuffer for_reading(std::size_t size);
  static constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

  // Grows the capacity to at least `capacity`, keeping the bytes held.
  void reserve(std::size_t capacity);

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept {
    return {data_.get(), size_};
  }

  // The room after the bytes held, to read into; `commit` then counts
  // `count` more of them as held.
  [[nodiscard]] std::span<std::uint8_t> spare() noexcept {
    return std::span<std::uint8_t>(data_.get(), capacity_).subspan(size_);
  }
  void commit(std::size_t count) noexcept;

 private:
  using Release = detail::BufferRelease;
  std::unique_ptr<std::uint8_t, Release> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace common
