#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "reporter.hpp"
#include "source_file.hpp"
#include "split_index_reader.hpp"

namespace vok {

// A split blob opened for reading its index: B.dat's size and B.len's, and
// B.dat itself, open (a stream read into memory).
struct BlobIndex {
  common::SourceFile blob;
  std::uint64_t blob_size = 0;
  std::uint64_t index_size = 0;
  bool index_sized = false;  // a regular file: bounded by its size
  std::unique_ptr<lensplit::SplitIndexReader> reader;
};

// The most bytes of a piece's name that a directory holds: lensplit cannot
// make a piece with a longer one, and stops there.
inline constexpr std::size_t kLongestPieceName = 255;

// Whether the file name of piece `name` (B.NNN, its directories aside) is
// one lensplit can make.
bool piece_name_fits(const std::string& name) noexcept;

// What is said of entry `number` whose piece's name does not fit.
std::string name_too_long(std::uint64_t number);

// Opens B.dat and B.len. When one cannot be opened, says
// why and gives nothing.
std::optional<BlobIndex> open_blob_index(const std::string& base, Reporter& context);

}  // namespace vok
