#pragma once

// --totals: one closing line on standard error, after the data, of how many
// members (or pieces, or files) and bytes a command handled, and how long it
// took: "vok: totals: 1,204 members, 3,221,504 bytes, 0.42 s".

#include <chrono>
#include <cstdint>
#include <string_view>

#include "context.hpp"

namespace vok {

class Totals {
 public:
  explicit Totals(bool wanted) : wanted_(wanted), began_(std::chrono::steady_clock::now()) {}

  void count(std::uint64_t bytes) noexcept {
    ++items_;
    bytes_ += bytes;
  }

  // Says the line, if it was asked for; `unit` is the singular ("member").
  void say(std::string_view unit, Context& context) const;

 private:
  bool wanted_;
  std::chrono::steady_clock::time_point began_;
  std::uint64_t items_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace vok
