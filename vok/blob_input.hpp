#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "context.hpp"
#include "source_file.hpp"
#include "split_index_reader.hpp"

namespace vok {

// A split blob opened for reading its index: B.dat's size and B.len's, and
// B.dat itself, open (a stream read into memory).
struct BlobIndex {
  common::SourceFile blob;
  std::uint64_t blob_size = 0;
  std::uint64_t index_size = 0;
  std::unique_ptr<lensplit::SplitIndexReader> reader;
};

// Opens B.dat and B.len. When one cannot be opened, says
// why and gives nothing.
std::optional<BlobIndex> open_blob_index(const std::string& base, Context& context);

}  // namespace vok
