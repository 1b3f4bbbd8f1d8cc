// Loaded into a program under test with LD_PRELOAD, it makes the faults of a
// copy from an input file happen on cue. TARVOK_TEST_SHIM says which:
//   refuse  the kernel's file-to-file copies are refused, as across file
//           systems: the copy goes through a buffer
//   shrink  the input loses half of the range on the first copy call
//   eio     every copy, and every read at an offset from TARVOK_TEST_SHIM_FROM
//           on, fails with an I/O error
//   slow    a copy of more than TARVOK_TEST_SHIM_FROM bytes first waits a minute,
//           after making the file TARVOK_TEST_SHIM_FILE, where that is set
//   cut     the first copy first cuts the file TARVOK_TEST_SHIM_FILE to
//           TARVOK_TEST_SHIM_FROM bytes (another input, such as a split index)
//   cutself the first copy first cuts its own input to TARVOK_TEST_SHIM_FROM
//           bytes; copies on other threads wait until it is cut, so every
//           copy sees the same shrunk input whatever the order
//   stop    the first rename first sends the program SIGTERM
//   fsync   syncing a file fails with an I/O error
//   swap    the first sync of a file open for writing first renames the
//           file TARVOK_TEST_SHIM_FILE to TARVOK_TEST_SHIM_TARGET (another
//           program replacing an output's old file)
//   notmpfile nameless files cannot be made (open with O_TMPFILE fails with
//           EOPNOTSUPP), as on file systems without them
//   close   closing a regular file open for writing fails with an I/O error
//           (the descriptor is closed all the same), from the
//           TARVOK_TEST_SHIM_FROM-th such close on (counted from 0)
//   closesize closing such a file fails the same way where it holds exactly
//           TARVOK_TEST_SHIM_FROM bytes, whichever thread closes it
//   nobuffer the kernel's copies are refused, and a copy buffer of 1 MiB
//           cannot be had on any thread but the first
// Anything else, or nothing, changes nothing.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

enum class Mode { none, refuse, shrink, eio, slow, cut, cut_self, stop, close, close_size, no_buffer, no_tmpfile, fsync, swap };

Mode mode() {
  const char* text = std::getenv("TARVOK_TEST_SHIM");
  if (text == nullptr) return Mode::none;
  const std::string name(text);
  if (name == "refuse") return Mode::refuse;
  if (name == "shrink") return Mode::shrink;
  if (name == "eio") return Mode::eio;
  if (name == "slow") return Mode::slow;
  if (name == "cut") return Mode::cut;
  if (name == "cutself") return Mode::cut_self;
  if (name == "stop") return Mode::stop;
  if (name == "close") return Mode::close;
  if (name == "closesize") return Mode::close_size;
  if (name == "nobuffer") return Mode::no_buffer;
  if (name == "notmpfile") return Mode::no_tmpfile;
  if (name == "fsync") return Mode::fsync;
  if (name == "swap") return Mode::swap;
  return Mode::none;
}

off_t failing_from() {
  const char* text = std::getenv("TARVOK_TEST_SHIM_FROM");
  return text == nullptr ? 0 : static_cast<off_t>(std::strtoll(text, nullptr, 10));
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));  // NOLINT(*-reinterpret-cast)
}

bool g_shrunk = false;
bool g_cut = false;
bool g_stopped = false;

// Cuts the file open as `fd` to `size` bytes; it is open for reading only,
// so through its name in /proc.
void shrink(int fd, off_t size) {
  char path[64];  // NOLINT(*-avoid-c-arrays)
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (truncate(path, size) != 0) std::abort();
}

bool before_copy(int in, const off_t* at, std::size_t length) {
  static const auto threshold = static_cast<std::size_t>(failing_from());
  switch (mode()) {
    case Mode::refuse:
    case Mode::no_buffer:
      return false;
    case Mode::eio:
      errno = EIO;
      return false;
    case Mode::shrink:
      if (!g_shrunk && at != nullptr) {
        g_shrunk = true;
        shrink(in, *at + static_cast<off_t>(length / 2));
      }
      return true;
    case Mode::slow:
      if (length > threshold) {
        // The test's cue: the member's file may have no name yet.
        if (const char* began = std::getenv("TARVOK_TEST_SHIM_FILE"); began != nullptr) {
          const int made = open(began, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
          if (made >= 0) close(made);
        }
        sleep(60);
      }
      return true;
    case Mode::cut:
      if (!g_cut) {
        g_cut = true;
        const char* file = std::getenv("TARVOK_TEST_SHIM_FILE");
        if (file == nullptr || truncate(file, failing_from()) != 0) std::abort();
      }
      return true;
    case Mode::cut_self: {
      static std::once_flag once;
      std::call_once(once, [in] { shrink(in, failing_from()); });
      return true;
    }
    case Mode::stop:
    case Mode::close:
    case Mode::close_size:
    case Mode::no_tmpfile:
    case Mode::fsync:
    case Mode::swap:
    case Mode::none:
      return true;
  }
  return true;
}

// Whether `fd` is a regular file open for writing only: an output file.
bool is_output_file(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  struct stat info {};
  return flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

long g_output_closes = 0;

bool holds_failing_size(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_size == failing_from();
}

}  // namespace

extern "C" {

ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, std::size_t length,
                        unsigned flags) {
  if (!before_copy(in, in_at, length)) {
    if (mode() == Mode::refuse || mode() == Mode::no_buffer) errno = EXDEV;
    return -1;
  }
  using Call = ssize_t (*)(int, off_t*, int, off_t*, std::size_t, unsigned);
  return real<Call>("copy_file_range")(in, in_at, out, out_at, length, flags);
}

ssize_t sendfile(int out, int in, off_t* in_at, std::size_t length) {
  if (!before_copy(in, in_at, length)) {
    if (mode() == Mode::refuse || mode() == Mode::no_buffer) errno = EINVAL;
    return -1;
  }
  using Call = ssize_t (*)(int, int, off_t*, std::size_t);
  return real<Call>("sendfile")(out, in, in_at, length);
}

ssize_t pread(int fd, void* into, std::size_t length, off_t at) {
  if (mode() == Mode::eio && at >= failing_from()) {
    errno = EIO;
    return -1;
  }
  using Call = ssize_t (*)(int, void*, std::size_t, off_t);
  return real<Call>("pread")(fd, into, length, at);
}

ssize_t pread64(int fd, void* into, std::size_t length, off_t at) {
  return pread(fd, into, length, at);
}

int close(int fd) {
  using Call = int (*)(int);
  if (mode() == Mode::close && is_output_file(fd) && g_output_closes++ >= failing_from()) {
    (void)real<Call>("close")(fd);
    errno = EIO;
    return -1;
  }
  if (mode() == Mode::close_size && is_output_file(fd) && holds_failing_size(fd)) {
    (void)real<Call>("close")(fd);
    errno = EIO;
    return -1;
  }
  return real<Call>("close")(fd);
}

int fsync(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  const bool writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  if (mode() == Mode::fsync && writable) {
    errno = EIO;
    return -1;
  }
  static bool swapped = false;
  if (mode() == Mode::swap && writable && !swapped) {
    swapped = true;
    const char* from = std::getenv("TARVOK_TEST_SHIM_FILE");
    const char* to = std::getenv("TARVOK_TEST_SHIM_TARGET");
    if (from == nullptr || to == nullptr || ::rename(from, to) != 0) std::abort();
  }
  using Call = int (*)(int);
  return real<Call>("fsync")(fd);
}

int rename(const char* from, const char* to) {
  if (mode() == Mode::stop && !g_stopped) {
    g_stopped = true;
    kill(getpid(), SIGTERM);
  }
  using Call = int (*)(const char*, const char*);
  return real<Call>("rename")(from, to);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  if (mode() == Mode::stop && !g_stopped) {
    g_stopped = true;
    kill(getpid(), SIGTERM);
  }
  using Call = int (*)(int, const char*, int, const char*);
  return real<Call>("renameat")(from_directory, from, to_directory, to);
}

// O_TMPFILE includes O_DIRECTORY: only such an open is refused.
int openat(int directory, const char* path, int flags, ...) {
  mode_t permissions = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    permissions = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  if (mode() == Mode::no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using Call = int (*)(int, const char*, int, ...);
  return real<Call>("openat")(directory, path, flags, permissions);
}

int openat64(int directory, const char* path, int flags, ...) {
  mode_t permissions = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    permissions = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return openat(directory, path, flags, permissions);
}

int open(const char* path, int flags, ...) {
  mode_t permissions = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    permissions = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return openat(AT_FDCWD, path, flags, permissions);
}

int open64(const char* path, int flags, ...) {
  mode_t permissions = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    permissions = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return openat(AT_FDCWD, path, flags, permissions);
}

}

// The copy buffer is the only allocation of 1 MiB. Every other allocation
// goes to the operator new the program would have used (a sanitizer's, say),
// which its operator delete[] then frees.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  if (mode() == Mode::no_buffer && size == (std::size_t{1} << 20) &&
      syscall(SYS_gettid) != getpid()) {
    return nullptr;
  }
  using Call = void* (*)(std::size_t, const std::nothrow_t&);
  static const Call next = real<Call>("_ZnamRKSt9nothrow_t");
  return next(size, tag);
}
