#include "split_index_reader.hpp"

#include <algorithm>
#include <span>

#include "byte_order.hpp"
#include "split_error.hpp"

namespace lensplit {

bool SplitIndexReader::fill(std::size_t count) {
  while (end_ - begin_ < count && !at_end_) {
    const std::span<std::uint8_t> buffer(buffer_.get(), kBufferSize);
    if (begin_ != 0) {
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin_),
                buffer.begin() + static_cast<std::ptrdiff_t>(end_), buffer.begin());
      end_ -= begin_;
      begin_ = 0;
    }
    const auto [got, error] = index_.read_some(buffer.subspan(end_));
    if (error != 0) throw IndexReadError();
    if (got == 0) at_end_ = true;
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
