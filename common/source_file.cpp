#include "source_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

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
      if (buffer.capacity() >= limit) {
        std::array<std::uint8_t, 1> probe{};
        const auto [count, error] = file.read_some(probe);
        if (error != 0) return error;
        return count == 0 ? 0 : platform::file_too_large_code();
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

}  // namespace

SourceFile::Opened SourceFile::open(const char* path, std::size_t stream_limit) noexcept {
  platform::OpenResult opened = platform::open_for_reading(path);
  if (opened.error != 0) return failure(opened.error);
  return from(std::move(opened.file), stream_limit);
}

SourceFile::Opened SourceFile::from(platform::File file, std::size_t stream_limit) noexcept {
  const platform::FileSize known = platform::size_of(file);
  if (known.error != 0) return failure(known.error);

  Opened result;
  SourceFile& source = result.source;
  source.file_ = std::move(file);
  if (known.known && known.size != 0) {
    source.size_ = known.size;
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
      source.memory_.spare()[0] = probe[0];
      source.memory_.commit(1);
    }
    const platform::ErrorCode error = read_to_end(source.file_, source.memory_, stream_limit);
    if (error != 0) return failure(error);
  } catch (const std::bad_alloc&) {
    return {Status::out_of_memory, 0, {}};
  }
  source.size_ = source.memory_.size();
  source.in_memory_ = true;
  if (!source.file_.close()) return failure(platform::last_error());
  return result;
}

platform::ErrorCode SourceFile::read(std::uint64_t offset, std::span<std::uint8_t> into) noexcept {
  if (in_memory_) {
    std::memcpy(into.data(), memory_.bytes().data() + offset, into.size());
    return 0;
  }
  while (!into.empty()) {
    const auto [count, error] = file_.read_at(offset, into);
    if (error != 0) return error;
    if (count == 0) return platform::end_of_file_code();
    offset += count;
    into = into.subspan(count);
  }
  return 0;
}

platform::CopyResult SourceFile::copy_to(platform::File& to, std::uint64_t offset,
                                         std::uint64_t length) noexcept {
  if (!in_memory_) return platform::copy_range(file_, offset, length, to);
  const auto bytes = memory_.bytes().subspan(static_cast<std::size_t>(offset),
                                             static_cast<std::size_t>(length));
  if (!to.write_all(bytes)) return {platform::CopyResult::Status::write_failed, 0};
  return {};
}

Status SourceFile::load_into_memory(platform::ErrorCode& error) noexcept {
  if (in_memory_) return Status::ok;
  if (size_ > std::numeric_limits<std::size_t>::max()) {
    error = platform::file_too_large_code();
    return Status::system_error;
  }
  const auto whole = static_cast<std::size_t>(size_);
  try {
    memory_ = ByteBuffer::for_reading(whole);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  }
  error = read(0, memory_.spare().first(whole));
  if (error != 0) return Status::system_error;
  memory_.commit(whole);
  in_memory_ = true;
  error = close();
  return error == 0 ? Status::ok : Status::system_error;
}

platform::ErrorCode SourceFile::close() noexcept {
  if (!file_.is_open()) return 0;
  return file_.close() ? 0 : platform::last_error();
}

}  // namespace common
