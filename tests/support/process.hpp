#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::filesystem::path cwd;
  std::string stdin_data;  // fed through a pipe
  // Called once the program runs, before its standard input is fed: a program
  // reading /dev/stdin waits there until then.
  std::function<void()> while_running;

  // POSIX only.
  std::optional<std::uint64_t> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  bool close_stdout = false;                     // start with standard output closed
  bool broken_stdout = false;                    // standard output is a pipe nobody reads
  std::optional<unsigned> user;                  // run as this user (and its own group id)
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status (on POSIX 0 to 255, -1 when ended by a signal)
  int signal = 0;
};

// The status seen for a program that returns `code` from main: on POSIX its
// low 8 bits (-1 is 255), on Windows the code itself.
int exit_status(int code);

// Runs `program` with `args` (UTF-8; on Windows a lone surrogate may be
// passed in the form common::to_utf8 gives it) and waits for it, collecting
// what it prints.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options);

}  // namespace testing_support
