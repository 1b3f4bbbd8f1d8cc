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

  // Throws std::bad_alloc when its buffer cannot be had.
  explicit SplitIndexReader(platform::File index)
      : index_(std::move(index)), buffer_(new std::uint8_t[kBufferSize]) {}  // NOLINT(*-avoid-c-arrays)

  // The next piece, or nothing at the end of the index (0 to 3 bytes of an
  // entry left over are ignored). Raises IndexReadError when a read fails.
  std::optional<Piece> next();

 private:
  // Makes at least `count` bytes available, unless the index ends first.
  bool fill(std::size_t count);

  platform::File index_;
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
