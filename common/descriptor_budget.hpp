#pragma once

// One budget of descriptors for every copying run of the process (each call
// of the library is one): the files that all runs hold in flight together
// stay within what the process may open, less a few for each run's walking
// thread, so that a run never takes the descriptors another one's walking
// thread needs.

#include <cstddef>

#include "platform.hpp"

namespace common::descriptor_budget {

// Kept for each run's walking thread beyond the files in flight: its input,
// its output directory, the file it writes itself, a temporary beside it
// and one for a look at the directory.
inline constexpr std::size_t kWalkerDescriptors = 5;

// A run begins and ends (from before it copies ahead to after its last file
// in flight is closed).
void run_begins() noexcept;
void run_ends() noexcept;

// What every run together may hold in flight, as the process stands now:
// the descriptors it may still open, and those held in flight.
std::size_t ceiling() noexcept;

// Takes `count` descriptors for files in flight where, with every run's,
// they stay within `ceiling` (from ceiling()) less the walking threads'
// share; never waits.
bool claim(std::size_t ceiling, std::size_t count) noexcept;
void give_back(std::size_t count) noexcept;

// For a walking thread whose own open failed with `error`: where that is
// for want of descriptors while files are in flight (which are received
// within milliseconds), waits a little and says to try again, up to about a
// second in all (`tries` counts, from 0).
bool wait_for_one(platform::ErrorCode error, int& tries) noexcept;

}  // namespace common::descriptor_budget
