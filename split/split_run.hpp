#pragma once

#include <span>
#include <string>

#include "output.hpp"

namespace lensplit {

// The whole program over its arguments (only the first, the base path B, is
// used): splits B.dat into B.000, B.001, ... at the ends stored in B.len,
// printing the size lines to `out`. Returns the exit status.
int run(std::span<const char* const> arguments, common::Output& out);

// The same for the blob `base`, its pieces named `pieces`.000, ...
int split_into(const std::string& base, const std::string& pieces, common::Output& out);

}  // namespace lensplit
