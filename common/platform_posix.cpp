// POSIX implementation of the platform layer.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include "platform.hpp"

namespace platform {

namespace {

// One read() or write() moves at most this much on Linux.
constexpr std::size_t kMaxTransfer = 0x7ffff000;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t value, std::size_t unit) noexcept {
  return (value + unit - 1) / unit * unit;
}

int fd_of(File::NativeHandle handle) noexcept {
  return static_cast<int>(handle);
}

bool write_fd(int fd, std::span<const std::uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min(bytes.size(), kMaxTransfer);
    const ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

File::ReadResult read_fd(int fd, std::span<std::uint8_t> into) noexcept {
  const std::size_t chunk = std::min(into.size(), kMaxTransfer);
  for (;;) {
    const ssize_t got = ::read(fd, into.data(), chunk);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
}

}  // namespace

ErrorCode last_error() noexcept {
  return errno;
}

std::string error_text(ErrorCode code) {
  return std::generic_category().message(code);
}

ErrorCode file_too_large_code() noexcept {
  return EFBIG;
}

// POSIX has no code for "ended early"; ENODATA reads "No data available".
ErrorCode end_of_file_code() noexcept {
  return ENODATA;
}

// Not const, though only the handle is read: writing and reading change the
// file, and a const File must not allow it.
// NOLINTNEXTLINE(readability-make-member-function-const)
bool File::write_all(std::span<const std::uint8_t> bytes) noexcept {
  return write_fd(fd_of(handle_), bytes);
}

// NOLINTNEXTLINE(readability-make-member-function-const): as write_all
File::ReadResult File::read_some(std::span<std::uint8_t> into) noexcept {
  return read_fd(fd_of(handle_), into);
}

bool File::close() noexcept {
  if (handle_ == kInvalid) return true;
  const int fd = fd_of(std::exchange(handle_, kInvalid));
  // On Linux the descriptor is released even when close() reports EINTR, so
  // it is never retried.
  return ::close(fd) == 0;
}

std::uint8_t* map_buffer(std::size_t size) noexcept {
  if (size == 0 || size > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) return nullptr;
  const std::size_t length = round_up(size, kPage);
  const std::size_t reserved = length + kHugePage;
  void* mapped =
      ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // Keep the part that starts on a huge-page boundary; return the rest.
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);  // NOLINT(*-reinterpret-cast)
  const std::uintptr_t aligned = round_up(base, kHugePage);
  if (aligned > base) ::munmap(mapped, aligned - base);
  if (base + reserved > aligned + length) {
    ::munmap(
        reinterpret_cast<void*>(aligned + length),  // NOLINT(*-reinterpret-cast,*-no-int-to-ptr)
        base + reserved - (aligned + length));
  }
  auto* data =
      reinterpret_cast<std::uint8_t*>(aligned);  // NOLINT(*-reinterpret-cast,*-no-int-to-ptr)
  // Only whole huge pages are advised, so that the tail costs no more memory
  // than the file's own bytes. Both calls are hints: a kernel without them
  // faults the pages in one at a time instead.
  const std::size_t whole_huge_pages = length / kHugePage * kHugePage;
  if (whole_huge_pages != 0) (void)::madvise(data, whole_huge_pages, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  if (::madvise(data, length, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
    ::munmap(data, length);
    return nullptr;
  }
#endif
  return data;
}

void unmap_buffer(std::uint8_t* data, std::size_t size) noexcept {
  if (data != nullptr) ::munmap(data, round_up(size, kPage));
}

OpenResult open_for_reading(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

FileSize size_of(const File& file) noexcept {
  struct stat info {};
  if (::fstat(fd_of(file.native()), &info) != 0) return {errno, false, 0};
  if (S_ISDIR(info.st_mode)) return {EISDIR, false, 0};
  if (!S_ISREG(info.st_mode)) return {0, false, 0};
  return {0, true, static_cast<std::uint64_t>(info.st_size)};
}

File create_member_file(const char* name) noexcept {
  // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW refuses a
  // symbolic link in the name's place.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Usually nothing has the name yet: a file made here and now is a new,
  // empty regular file with a single link, and needs no further check.
  const int created = ::open(name, kFlags | O_EXCL, 0666);
  if (created >= 0) return File(created);
  if (errno != EEXIST) return {};

  // Something has the name. Open it without truncating, and empty it only
  // once it is known to be a regular file with a single link.
  const int fd = ::open(name, kFlags, 0666);
  if (fd < 0) return {};
  File file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return {};
  if (info.st_size != 0 && ::ftruncate(fd, 0) != 0) return {};
  return file;
}

File create_or_truncate(const char* path) noexcept {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd);
}

void write_standard_output(std::span<const std::uint8_t> bytes) noexcept {
  (void)write_fd(STDOUT_FILENO, bytes);
}

void write_standard_error(std::span<const std::uint8_t> bytes) noexcept {
  (void)write_fd(STDERR_FILENO, bytes);
}

}  // namespace platform
