#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::filesystem::path cwd;
  std::string stdin_data;                 // fed through a pipe
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  bool close_stdout = false;              // start with standard output closed
  bool broken_stdout = false;             // standard output is a pipe nobody reads
  std::optional<uid_t> user;              // run as this user (and its own group id)
  // Called once the program runs, before its standard input is fed: a program
  // reading /dev/stdin waits there until then.
  std::function<void()> while_running;
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, 0 to 255; -1 when ended by a signal
  int signal = 0;
};

// Runs `program` with `args` and waits for it, collecting what it prints.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options);

}  // namespace testing_support
