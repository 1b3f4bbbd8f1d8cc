#include "split_index_reader.hpp"

#include <algorithm>
#include <span>

#include "byte_order.hpp"
#include "split_error.hpp"

namespace lensplit {

SplitIndexReader::SplitIndexReader(platform::File index)
    : index_(std::move(index)), buffer_(new std::uint8_t[kBufferSize]) {  // NOLINT(*-avoid-c-arrays)
  // What cannot be sized (a directory) fails at its first read. A regular
  // file that reports 0 bytes may still hold some: it is read to its end.
  const platform::FileSize size = platform::size_of(index_);
  sized_ = size.error == 0 && size.known && size.size != 0;
  left_ = size.size;
}

bool SplitIndexReader::fill(std::size_t count) {
  while (end_ - begin_ < count && !at_end_) {
    const std::span<std::uint8_t> buffer(buffer_.get(), kBufferSize);
    if (begin_ != 0) {
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin_),
                buffer.begin() + static_cast<std::ptrdiff_t>(end_), buffer.begin());
      end_ -= begin_;
      begin_ = 0;
    }
    std::span<std::uint8_t> room = buffer.subspan(end_);
    if (sized_) {
      // Bytes beyond the size at open are not read.
      if (left_ == 0) {
        at_end_ = true;
        break;
      }
      room = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), left_)));
    }
    const auto [got, error] = index_.read_some(room);
    if (error != 0) throw IndexReadError();
    if (got == 0) {
      if (sized_) throw IndexReadError();  // cut short while it was read
      at_end_ = true;
    }
    if (sized_) left_ -= got;
    end_ += got;
  }
  return end_ - begin_ >= count;
}

std::optional<Piece> SplitIndexReader::next() {
  if (!header_skipped_) {
    if (!fill(kHeaderSize)) return std::nullopt;
    begin_ += kHeaderSize;
    header_skipped_ = true;
  }
  if (!fill(4)) return std::nullopt;
  const Piece piece{previous_end_, common::read_u32_le(std::span(buffer_.get(), end_), begin_)};
  begin_ += 4;
  previous_end_ = piece.end;
  return piece;
}

}  // namespace lensplit
