#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "process.hpp"

namespace testing_support {

namespace {

struct Pipe {
  std::array<int, 2> fds{-1, -1};
  Pipe() {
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

[[noreturn]] void exec_child(const std::filesystem::path& program,
                             const std::vector<std::string>& args, const RunOptions& options,
                             Pipe& in, Pipe& out, Pipe& err) {
  signal(SIGPIPE, SIG_DFL);  // the parent ignores it; the program must not inherit that
  dup2(in.fds[0], STDIN_FILENO);
  if (options.close_stdout) {
    close(STDOUT_FILENO);
  } else if (options.broken_stdout) {
    std::array<int, 2> broken{};
    if (pipe(broken.data()) != 0) _exit(126);
    close(broken[0]);
    dup2(broken[1], STDOUT_FILENO);
    close(broken[1]);
  } else {
    dup2(out.fds[1], STDOUT_FILENO);
  }
  dup2(err.fds[1], STDERR_FILENO);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  if (options.user &&
      (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
    _exit(126);
  }
  if (options.file_size_limit) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                       static_cast<rlim_t>(*options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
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

  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  if (options.while_running) options.while_running();
  RunResult result;
  std::size_t fed = 0;
  if (options.stdin_data.empty()) in.close_end(1);
  // Feed standard input and drain both outputs together so no pipe fills up.
  for (;;) {
    std::array<pollfd, 3> fds{
        {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}, {in.fds[1], POLLOUT, 0}}};
    if (fds[0].fd < 0 && fds[1].fd < 0) break;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      auto& pfd = fds.at(static_cast<std::size_t>(i));
      if (pfd.fd < 0 || pfd.revents == 0) continue;
      std::array<char, 65536> chunk{};
      const ssize_t got = read(pfd.fd, chunk.data(), chunk.size());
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
      if (put <= 0 || fed == options.stdin_data.size()) in.close_end(1);
    }
  }
  if (in.fds[1] >= 0) in.close_end(1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace testing_support
