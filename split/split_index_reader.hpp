#pragma once

#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "piece.hpp"
#include "platform.hpp"

namespace lensplit {

// Reads the end offsets of a split index, after its 8-byte header, and
// yields each piece as (previous end, this end). It checks nothing about the
// values; the caller compares them with the blob.
class SplitIndexReader {
 public:
  static constexpr std::size_t kHeaderSize = 8;

  // Over an index already open. A regular file is read as far as its size
  // when opened, and ending before that is a read failure; a pipe, a device
  // or one of the kernel's text files ends where it ends. Throws
  // std::bad_alloc when its buffer cannot be had.
  explicit SplitIndexReader(platform::File index);

  // The next piece, or nothing at the end of the index (0 to 3 bytes of an
  // entry left over are ignored). Raises IndexReadError when a read fails or
  // the index ends before its size.
  std::optional<Piece> next();

  // The open index.
  [[nodiscard]] const platform::File& file() const noexcept { return index_; }

 private:
  // Makes at least `count` bytes available, unless the index ends first.
  bool fill(std::size_t count);

  platform::File index_;
  bool sized_ = false;
  std::uint64_t left_ = 0;  // with sized_: the bytes still to be read
  bool header_skipped_ = false;
  bool at_end_ = false;
  std::uint32_t previous_end_ = 0;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
  // Off the stack, and not zero-filled: only bytes written into it are read back.
  std::unique_ptr<std::uint8_t[]> buffer_;  // NOLINT(*-avoid-c-arrays)
};

}  // namespace lensplit
