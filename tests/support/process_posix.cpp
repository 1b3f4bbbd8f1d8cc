/*
 * Starts one program in a child process with the standard streams and limits a test asks for, and
 * gathers its output, exit status and peak memory. run_program makes three pipes and forks;
 * exec_child turns the child into the program, while the parent feeds input and drains both
 * outputs in one poll loop and then reaps the child. One deadline, taken just after the fork,
 * bounds both the loop and the wait. The parent must close its copies of the child's pipe ends
 * before it polls, because the loop normally ends when the outputs reach end of file.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <stdexcept>

#include "process.hpp"

namespace testing_support {

namespace {

// A closed end is marked -1, so the destructor cannot close a number that has since been given to
// another descriptor.
struct Pipe {
  std::array<int, 2> fds{-1, -1};
  Pipe() {
    // With O_CLOEXEC the originals vanish at execv and the dup2 copies stay. Otherwise the program
    // would hold the write end of its own standard input and never see it end.
    if (pipe2(fds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void close_end(int i) {
    close(fds.at(static_cast<std::size_t>(i)));
    fds.at(static_cast<std::size_t>(i)) = -1;
  }
};

// Runs in the child only and does not come back: a setup step that is checked and fails exits with
// 126, a failed execv with 127. _exit skips the exit handlers and stream buffers copied from the
// test process.
[[noreturn]] void exec_child(const std::filesystem::path& program,
                             const std::vector<std::string>& args, const RunOptions& options,
                             Pipe& in, Pipe& out, Pipe& err) {
  // Its own group, so that all it starts can be killed together; and it
  // dies with the test, however the test ends.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_DFL);  // the parent ignores it; the program must not inherit that
  dup2(in.fds[0], STDIN_FILENO);
  if (!options.stdin_file.empty()) {
    const int fd = open(options.stdin_file.c_str(), O_RDONLY);
    // The copy made by dup2 shares this file offset, so the program starts reading at
    // stdin_offset.
    if (fd < 0 || lseek(fd, static_cast<off_t>(options.stdin_offset), SEEK_SET) < 0) _exit(126);
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  if (options.close_stdin) close(STDIN_FILENO);
  if (options.close_stdout) {
    close(STDOUT_FILENO);
  } else if (options.broken_stdout) {
    std::array<int, 2> broken{};
    if (pipe(broken.data()) != 0) _exit(126);
    // With the read end gone and SIGPIPE back at its default, the program's first write to
    // standard output raises that signal.
    close(broken[0]);
    dup2(broken[1], STDOUT_FILENO);
    close(broken[1]);
  } else {
    dup2(out.fds[1], STDOUT_FILENO);
  }
  dup2(err.fds[1], STDERR_FILENO);
  if (options.close_stderr) close(STDERR_FILENO);
  // The directory changes after stdin_file was opened and before execv: a relative stdin_file
  // counts from the test's directory, a relative program path from cwd.
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  // The order matters: once setuid has given up root, the groups can no longer be changed.
  if (options.user &&
      (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
    _exit(126);
  }
  // The programs see the default dispositions, as from a shell.
  signal(SIGXFSZ, SIG_DFL);
  // Soft and hard limit get the same value, so an unprivileged program cannot raise its limit
  // again.
  const auto set_limit = [](int resource, std::uint64_t value) {
    const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (setrlimit(resource, &limit) != 0) _exit(126);
  };
  set_limit(RLIMIT_FSIZE, options.file_size_limit.value_or(kDefaultFileSizeLimit));
  if (options.stack_limit) set_limit(RLIMIT_STACK, *options.stack_limit);
  if (options.open_files_limit) set_limit(RLIMIT_NOFILE, *options.open_files_limit);
  if (options.umask) ::umask(static_cast<mode_t>(*options.umask));
  // The pointers lead into name and copies, which must stay unchanged until execv; the null
  // pointer ends the list.
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> copies(args);
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(name.c_str(), argv.data());
  _exit(127);
}

}  // namespace

// Only the low byte reaches the parent: 256 becomes 0 and looks like success.
int exit_status(int code) {
  return code & 0xFF;
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // a program that stops reading its input must not end the test
  Pipe in;
  Pipe out;
  Pipe err;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_child(program, args, options, in, out, err);

  // Whichever process runs first makes the group. If the child has already called execv this call
  // fails, which does no harm, as the group then exists.
  setpgid(pid, pid);  // also here, so that the group exists before any kill
  // Whatever happens from here on, nothing of the program's group survives.
  struct GroupKiller {
    explicit GroupKiller(pid_t id) : group(id) {}
    pid_t group;
    GroupKiller(const GroupKiller&) = delete;
    GroupKiller& operator=(const GroupKiller&) = delete;
    // A negative id addresses the whole group. This runs on return and on a throw, also one from a
    // callback.
    ~GroupKiller() { kill(-group, SIGKILL); }
  } killer{pid};
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;

  // If the parent kept the write ends of out and err, their reads would never report end of file.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  if (options.while_running) options.while_running();
  if (options.while_running_with_pid) options.while_running_with_pid(pid);
  RunResult result;
  std::size_t fed = 0;
  // Without input the program sees end of file at once, but only after the callbacks have run.
  if (options.stdin_data.empty()) in.close_end(1);
  // Feed standard input and drain both outputs together so no pipe fills up.
  for (;;) {
    // Rebuilt each round from the pipes: an end that was closed is -1 here, and poll skips it and
    // leaves its revents at 0.
    std::array<pollfd, 3> fds{
        {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}, {in.fds[1], POLLOUT, 0}}};
    if (options.stdout_unread) fds[0].fd = -1;
    // Unfed input alone does not keep the loop going; with stdout_unread, the end of standard
    // error is enough to leave it.
    if (fds[0].fd < 0 && fds[1].fd < 0) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Milliseconds are cut off, not rounded, so with 0.4 ms left the time counts as over.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      auto& pfd = fds.at(static_cast<std::size_t>(i));
      if (pfd.fd < 0 || pfd.revents == 0) continue;
      std::array<char, 65536> chunk{};
      const ssize_t got = read(pfd.fd, chunk.data(), chunk.size());
      // A hang-up also sets revents. Reads then return what the pipe still holds, and 0 after that
      // closes the end.
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(chunk.data(), static_cast<std::size_t>(got));
      } else {
        (i == 0 ? out : err).close_end(0);
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put =
          write(in.fds[1], options.stdin_data.data() + fed, options.stdin_data.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      // A failed write, as when the program has closed its input, stops the feeding but not the
      // draining.
      if (put <= 0 || fed == options.stdin_data.size()) in.close_end(1);
    }
  }
  // A program that closed its outputs may still be reading; without this it would wait for input
  // until the deadline.
  if (in.fds[1] >= 0) in.close_end(1);
  int status = 0;
  struct rusage usage {};
  for (;;) {
    // wait4 gives the usage of this child, not a maximum over all children of the test process.
    // WNOHANG returns 0 while the program runs; after a kill the call may block, since SIGKILL is
    // sure to end it.
    const pid_t ended = wait4(pid, &status, result.timed_out ? 0 : WNOHANG, &usage);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (ended == 0) {
      // Both outputs are closed, yet the program runs on: wait for it no
      // longer than its time.
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        kill(-pid, SIGKILL);
      } else {
        usleep(1000);
      }
    }
  }
  if (options.stdout_unread && out.fds[0] >= 0) {
    // The program is gone: what its pipe holds is all it delivered.
    (void)fcntl(out.fds[0], F_SETFL, O_NONBLOCK);
    std::array<char, 65536> chunk{};
    // Something the program started may still hold the write end, so a blocking read could wait on
    // it. Non-blocking, the read fails once the pipe is empty and the loop ends.
    for (ssize_t got = 0; (got = read(out.fds[0], chunk.data(), chunk.size())) > 0;) {
      result.out.append(chunk.data(), static_cast<std::size_t>(got));
    }
  }
  result.peak_rss_kib = usage.ru_maxrss;
  // At most one of these applies: a program ended by SIGKILL keeps status -1 and gets signal 9.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace testing_support
