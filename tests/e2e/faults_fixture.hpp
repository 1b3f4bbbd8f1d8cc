#pragma once

// What the fault tests share: both programs run in a fresh directory, the
// inputs they read, and a small file system to fill.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "container_builder.hpp"
#include "copy_fault_shim.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace faults {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pack;
using testing_support::pattern;
using testing_support::RunOptions;
using testing_support::RunResult;

inline std::string name_line(const std::string& name) {
  std::string window = name;
  window.resize(13, '\0');
  return "name : " + window + "\n";
}

inline Bytes index_of(const std::vector<std::uint32_t>& ends) {
  return testing_support::split_index(ends);
}

inline bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Moves this test process into a mount namespace of its own, once: what it
// mounts there goes away with the process, however it ends, and no one
// else sees it. False, with errno, where that is not allowed.
inline bool in_private_mount_namespace() {
  static const bool made = unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}

// A tmpfs of `size` bytes mounted for one test, where the machine allows it,
// in the test process's own mount namespace.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directory(at_);
    const std::string options = "size=" + size;
    if (in_private_mount_namespace() &&
        mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why_not() const { return why_not_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

// Writes `bytes` into the FIFO `path` from a thread of its own, once a
// program opens it for reading (for at most a minute); joined when it goes.
class FifoFeeder {
 public:
  FifoFeeder(const fs::path& path, Bytes bytes)
      : thread_([path, data = std::move(bytes)] {
          // A reader that goes away early must not end the test process.
          signal(SIGPIPE, SIG_IGN);
          int fd = -1;
          for (int i = 0; i < 60000 && fd < 0; ++i) {
            fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (fd < 0) return;
          (void)fcntl(fd, F_SETFL, 0);
          std::size_t sent = 0;
          while (sent < data.size()) {
            const ssize_t wrote = write(fd, data.data() + sent, data.size() - sent);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
          }
          close(fd);
        }) {}
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;
  ~FifoFeeder() { thread_.join(); }

 private:
  std::thread thread_;
};

using testing_support::inject;

class Faults : public ::testing::Test {
 protected:
  RunResult tarvok(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    return testing_support::run_program(tarvok_binary, args, options);
  }
  RunResult lensplit(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    return testing_support::run_program(lensplit_binary, args, options);
  }

  // Runs the programs from copies that any user can reach: the build tree
  // may lie in a directory that only its owner may enter.
  void use_copies_anyone_can_run() {
    for (fs::path* binary : {&tarvok_binary, &lensplit_binary, &vok_binary}) {
      const fs::path copy = programs.path() / binary->filename();
      fs::copy_file(*binary, copy);
      *binary = copy;
    }
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(programs.path(), everyone);
  }

  testing_support::TempDir dir;
  testing_support::TempDir programs;
  fs::path tarvok_binary = TARVOK_BINARY;
  fs::path lensplit_binary = LENSPLIT_BINARY;
  fs::path vok_binary = VOK_BINARY;
};

}  // namespace faults
