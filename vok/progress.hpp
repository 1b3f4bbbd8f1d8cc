#pragma once

// --progress: members and bytes done of the total, the rate and the time
// left, on standard error (never on standard output): redrawn in place at
// most ten times a second where standard error is a terminal, else one line
// at each tenth of the bytes.

#include <chrono>
#include <cstdint>
#include <string>

#include "context.hpp"
#include "output.hpp"

namespace vok {

class Progress {
 public:
  // Drawn for `context`'s command where `wanted`, from now until it goes.
  Progress(Context& context, bool wanted);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  Progress(Progress&&) = delete;
  Progress& operator=(Progress&&) = delete;
  ~Progress();

  // More to do: `items` members (0: not known) of `bytes` bytes (added up
  // over the containers of a command).
  void expect(std::uint64_t items, std::uint64_t bytes) noexcept;
  // One member of `bytes` bytes is done.
  void advance(std::uint64_t bytes);
  // Before another line on standard error: the line drawn in place goes.
  void clear();
  // The command is over: the line drawn in place ends.
  void finish();

 private:
  void draw();

  Context& context_;
  common::Output& err_;
  bool terminal_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_at_{};
  std::uint64_t items_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t total_items_ = 0;
  std::uint64_t total_bytes_ = 0;
  unsigned tenths_said_ = 0;
  bool drawn_ = false;
  std::string line_;
};

}  // namespace vok
