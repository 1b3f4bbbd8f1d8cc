#pragma once

#include <cstddef>
#include <cstdint>

namespace lensplit {

// One piece of the blob: the bytes from `start` up to, not including, `end`.
struct Piece {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Whether `piece` may be written from a blob of `blob_size` bytes: it must
// not end before it starts nor beyond the blob.
constexpr bool piece_fits(const Piece& piece, std::uint64_t blob_size) noexcept {
  return piece.start <= piece.end && piece.end <= blob_size;
}

}  // namespace lensplit
