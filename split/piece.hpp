#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The file name of piece `number` of the blob with base path `base`:
// "B.000", "B.001", ..., "B.999", "B.1000", ...
std::string piece_name(std::string_view base, std::uint64_t number);

}  // namespace lensplit
