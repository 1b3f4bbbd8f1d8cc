#pragma once

#include <span>

#include "output.hpp"

namespace tarvok {

// Extracts each container in turn. A failure ends only its own container,
// reported in one "catch" line; this is the one place errors are caught.
void extract_all(std::span<const char* const> paths, common::Output& out);

// The whole program: extract_all, and the last-resort report on `err` when
// even a "catch" line cannot be printed. Returns the exit status.
int run(std::span<const char* const> paths, common::Output& out, common::Output& err);

}  // namespace tarvok
