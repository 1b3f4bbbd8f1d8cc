#pragma once

#include <chrono>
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
  // The same, given the program's process id (POSIX only).
  std::function<void(long pid)> while_running_with_pid;
  // The program, and everything it starts, is killed after this long.
  std::chrono::seconds timeout{300};

  // POSIX only.
  // RLIMIT_FSIZE; unset, the default limit bounds what any program may write.
  std::optional<std::uint64_t> file_size_limit;
  std::optional<std::uint64_t> stack_limit;  // RLIMIT_STACK
  std::optional<unsigned> open_files_limit;  // RLIMIT_NOFILE
  std::optional<unsigned> umask;
  bool close_stdin = false;                  // start with standard input closed
  // Standard input is this file, open at this offset (instead of a pipe).
  std::filesystem::path stdin_file;
  std::uint64_t stdin_offset = 0;
  bool close_stdout = false;                 // start with standard output closed
  bool close_stderr = false;                 // start with standard error closed
  bool broken_stdout = false;                    // standard output is a pipe nobody reads
  // Standard output is a pipe that is read only once the program has ended
  // (a paused pager): what it had taken by then is `out`.
  bool stdout_unread = false;
  std::optional<unsigned> user;                  // run as this user (and its own group id)
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
};

// What any program a test starts may write to one file, unless the test
// sets its own limit: more than the largest file any test writes.
inline constexpr std::uint64_t kDefaultFileSizeLimit = std::uint64_t{4} << 30;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status (on POSIX 0 to 255, -1 when ended by a signal)
  int signal = 0;
  bool timed_out = false;  // killed, with all it started, when its time ran out
  long peak_rss_kib = 0;   // the program's peak resident memory (POSIX only)
};

// The status seen for a program that returns `code` from main: on POSIX its
// low 8 bits (-1 is 255), on Windows the code itself.
int exit_status(int code);

// Runs `program` with `args` (UTF-8; on Windows a lone surrogate may be
// passed in the form common::to_utf8 gives it) and waits for it, collecting
// what it prints. On POSIX the program runs in a process group of its own,
// dies with the test process, and when it ends, its time runs out or the
// test fails, everything left in its group is killed.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options);

}  // namespace testing_support
