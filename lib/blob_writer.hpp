#pragma once

// A split blob written from files, so that lensplit gives them back: B.dat
// holds them one after another, B.len their end offsets. Both are written
// under temporary names and given theirs together once whole (the old pair
// stays until then, and is put back if the second rename fails); only with
// `force` does the pair replace files of those names.

#include <span>
#include <string>

#include "reporter.hpp"

namespace vok {

struct BlobWritten {
  int status = 0;        // 0; 1 after saying why; 2 for outputs that cannot be replaced
  bool whole = false;    // whether it came as far as naming the pair
};

BlobWritten write_blob(const std::string& base, std::span<const char* const> files, bool force,
                       Reporter& context);

}  // namespace vok
