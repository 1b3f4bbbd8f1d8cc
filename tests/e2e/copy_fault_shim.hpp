#pragma once

// Faults on cue inside a program's copies, through the preloaded library
// tests/support/copy_fault_shim.cpp (COPY_FAULT_SHIM is its path).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "process.hpp"

namespace testing_support {

// Makes the program's copies fail on cue: `mode`, with reads failing from
// offset `from` on (see the shim for each mode).
inline void inject(RunOptions& options, const std::string& mode, std::uint64_t from = 0) {
  options.environment.emplace_back("LD_PRELOAD", COPY_FAULT_SHIM);
  options.environment.emplace_back("TARVOK_TEST_SHIM", mode);
  options.environment.emplace_back("TARVOK_TEST_SHIM_FROM", std::to_string(from));
  // The sanitizer's runtime no longer comes first; it works all the same.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  options.environment.emplace_back(
      "ASAN_OPTIONS", std::string(sanitizer == nullptr ? "" : sanitizer) + ":verify_asan_link_order=0");
}

}  // namespace testing_support
