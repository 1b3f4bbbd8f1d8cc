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
  // A whole input of `bytes` is done: the bytes done are those of the inputs
  // walked so far, its directory and what lies outside its members included.
  void walked(std::uint64_t bytes) noexcept;
  // Before another line on standard error: the line drawn in place goes.
  void clear();
  // The command is over: the line drawn in place ends with what was done;
  // on a pipe or a file, a last line says it, unless one said it already.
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
  std::uint64_t walked_bytes_ = 0;  // of the inputs walked to their end
  std::uint64_t total_items_ = 0;
  std::uint64_t total_bytes_ = 0;
  unsigned tenths_said_ = 0;
  bool drawn_ = false;
  bool wanted_ = false;
  bool last_said_ = false;  // on a pipe: the last line drawn says it all
  std::string line_;
};

}  // namespace vok
