#pragma once

// Faults on cue inside a program's copies, through the preloaded library
// tests/support/copy_fault_shim.cpp (COPY_FAULT_SHIM is its path).

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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

// Holds every copy of more than `from` bytes for a minute (the shim's slow
// mode) and sends `signal_number` once the first such copy has begun (the
// cue file `cue`, which the caller removes), `after` later. A file made
// ahead without a name is no cue: the shim's file is.
inline void signal_when_slow_copy_begins(RunOptions& options, std::uint64_t from,
                                         const std::filesystem::path& cue, int signal_number,
                                         std::chrono::milliseconds after = {}) {
  inject(options, "slow", from);
  options.environment.emplace_back("TARVOK_TEST_SHIM_FILE", cue.string());
  options.while_running_with_pid = [cue, signal_number, after](long pid) {
    for (int i = 0; i < 30000 && !std::filesystem::exists(cue); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(after);
    ::kill(static_cast<pid_t>(pid), signal_number);
  };
}

}  // namespace testing_support
