#include "byte_buffer.hpp"

#include <cassert>
#include <cstring>
#include <new>

#include "platform.hpp"

namespace common {

ByteBuffer ByteBuffer::with_capacity(std::size_t capacity) {
  ByteBuffer buffer;
  buffer.reserve(capacity);
  return buffer;
}

ByteBuffer ByteBuffer::for_reading(std::size_t size) {
  if (size < kMappedFrom) return with_capacity(size);
  ByteBuffer buffer;
  std::uint8_t* mapped = platform::map_buffer(size);
  if (mapped == nullptr) throw std::bad_alloc();
  buffer.data_ = std::unique_ptr<std::uint8_t, Release>(mapped, Release{size});
  buffer.capacity_ = size;
  return buffer;
}

void detail::BufferRelease::operator()(std::uint8_t* p) const noexcept {
  if (mapped_size != 0) {
    platform::unmap_buffer(p, mapped_size);
  } else {
    std::free(p);  // NOLINT(*-no-malloc,*-owning-memory)
  }
}

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (data_.get_deleter().mapped_size != 0) {
    // A mapped buffer does not grow in place: move its bytes to one that can.
    ByteBuffer grown = with_capacity(capacity);
    if (size_ != 0) std::memcpy(grown.data_.get(), data_.get(), size_);
    grown.size_ = size_;
    *this = std::move(grown);
    return;
  }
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
