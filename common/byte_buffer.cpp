#include "byte_buffer.hpp"

#include <algorithm>
#include <cassert>
#include <new>

namespace common {

ByteBuffer ByteBuffer::with_capacity(std::size_t capacity) {
  ByteBuffer buffer;
  buffer.reserve(capacity);
  return buffer;
}

ByteBuffer ByteBuffer::copy_of(std::span<const std::uint8_t> bytes) {
  ByteBuffer buffer = with_capacity(bytes.size());
  std::ranges::copy(bytes, buffer.spare().begin());
  buffer.commit(bytes.size());
  return buffer;
}

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // malloc/realloc rather than new[]: the memory is not initialised, and a
  // large block grows by remapping instead of being copied.
  void* grown = std::realloc(data_.get(), capacity);  // NOLINT(*-no-malloc,*-owning-memory)
  if (grown == nullptr) throw std::bad_alloc();
  (void)data_.release();
  data_.reset(static_cast<std::uint8_t*>(grown));
  capacity_ = capacity;
}

void ByteBuffer::commit(std::size_t count) noexcept {
  assert(count <= capacity_ - size_);
  size_ += count;
}

}  // namespace common
