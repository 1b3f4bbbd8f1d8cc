#pragma once

namespace vok {

// Exit statuses, shared by every subcommand.
inline constexpr int kOk = 0;        // all good
inline constexpr int kFailed = 1;    // an input or member failed, or a check found errors
inline constexpr int kBadUsage = 2;    // a bad command line, or an output that cannot be set up

}  // namespace vok
