#pragma once

#include <cstdint>
#include <string_view>

#include "platform.hpp"

namespace vok {

// Where the library tells what it finds as it works: a program frames the
// messages ("vok: WHAT: MESSAGE") and counts for its progress; a caller of
// the C interface keeps the first message of a call.
class Reporter {
 public:
  // Why `what` (a path, or a member's name, or "" for none) failed or is
  // noted: the reason only, escaped where it holds names.
  virtual void diagnose(std::string_view what, std::string_view message) = 0;
  // A line of its own (-v's names), as it is.
  virtual void note(std::string_view line) = 0;
  // One member, piece or file of `bytes` done.
  virtual void counted(std::uint64_t bytes) = 0;
  // What there is to do: `items` (0: not known), `bytes`.
  virtual void expect(std::uint64_t items, std::uint64_t bytes) noexcept = 0;
  // An input of `bytes` (as expected) is walked to its end: all of it is
  // done, its directory and what lies outside its members included.
  virtual void walked(std::uint64_t /*bytes*/) noexcept {}
  // The system's code behind the failure about to be diagnosed, where
  // there is one (for callers that pass it on).
  virtual void system_error(platform::ErrorCode /*code*/) noexcept {}

 protected:
  Reporter() = default;
  Reporter(const Reporter&) = default;
  Reporter& operator=(const Reporter&) = default;
  ~Reporter() = default;
};

}  // namespace vok
