// POSIX implementation of the platform layer.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "buffer_copy.hpp"
#include "platform.hpp"
#include "temporary_name.hpp"

#ifndef CONFIGFS_MAGIC
#define CONFIGFS_MAGIC 0x62656570  // not in every kernel's headers
#endif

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

// Set once a stop signal is being handled: from then on a write that the
// handler's timer interrupts is given up.
volatile std::sig_atomic_t g_stopping = 0;

bool write_fd(int fd, std::span<const std::uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min(bytes.size(), kMaxTransfer);
    const ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0 && errno == EINTR && g_stopping == 0) continue;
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

// What the kernel says when it cannot copy between this pair of files in the
// kernel (other file systems, kinds of file or an old kernel). Nothing else
// switches: a full disk or an I/O error is the copy's own failure.
bool refuses_kernel_copy(int error) noexcept {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EBADF;
}

enum class KernelCopy { done, refused, failed };

// Copies with `call(offset, chunk)`, one of the kernel's file-to-file copies,
// moving `offset` and `length` along. `refused` only when its first call
// refuses; `failed` when it fails later, or the source ends early.
template <typename Call>
KernelCopy kernel_copy(std::uint64_t& offset, std::uint64_t& length, Call call) noexcept {
  bool first = true;
  while (length != 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxTransfer));
    auto at = static_cast<off_t>(offset);
    const ssize_t copied = call(&at, chunk);
    if (copied > 0) {
      offset += static_cast<std::uint64_t>(copied);
      length -= static_cast<std::uint64_t>(copied);
      first = false;
      continue;
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && first && refuses_kernel_copy(errno)) return KernelCopy::refused;
    return KernelCopy::failed;
  }
  return KernelCopy::done;
}

// An old kernel without copy_file_range says so once (to every thread).
std::atomic<bool> g_no_copy_file_range = false;

constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Eight characters for a temporary name: from the kernel's random source,
// or from the clock and the process where it gives none.
std::array<char, common::kTemporaryRandomLength> random_characters() noexcept {
  std::array<char, common::kTemporaryRandomLength> characters{};
  if (::getrandom(characters.data(), characters.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(characters.size())) {
    struct timespec now {};
    (void)::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^
                          (static_cast<std::uint64_t>(now.tv_sec) << 30U) ^
                          (static_cast<std::uint64_t>(::getpid()) << 40U);
    for (char& character : characters) {
      mixed = mixed * 6364136223846793005U + 1442695040888963407U;
      character = static_cast<char>(mixed >> 56U);
    }
  }
  common::to_name_characters(characters);
  return characters;
}

constexpr unsigned kTemporaryAttempts = 100;

// Makes a new file exclusively beside `name` (relative to `directory`, a
// descriptor or AT_FDCWD) under a temporary name, with `mode` less the
// umask. An unopened file with errno set when none can be made.
TemporaryFile make_temporary(int directory, const std::string& name, mode_t mode) {
  const std::string_view base = base_name(name);
  for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string temporary = common::temporary_name(name, base, random_characters());
    const int fd = ::openat(directory, temporary.c_str(), kOutputFlags | O_EXCL, mode);
    if (fd >= 0) return {File(fd), std::move(temporary), 0};
    if (errno != EEXIST) return {File(), {}, errno};
  }
  errno = EEXIST;
  return {File(), {}, EEXIST};
}

// Where an output directory's names are looked up from, and the name to
// look up: its descriptor and the bare name, or (where it could not be
// opened) the current directory and its path.
struct Place {
  int directory = AT_FDCWD;
  std::string name;
};
Place place_of(const OutputDirectory& directory, const char* name) {
  if (directory.handle().is_open()) return {fd_of(directory.handle().native()), name};
  return {AT_FDCWD, directory.path_of(name)};
}

// The descriptor an output directory's bare names are relative to: its
// own, or the current directory's; -1 where it is reached only by path.
int directory_descriptor(const OutputDirectory& directory) noexcept {
  if (directory.handle().is_open()) return fd_of(directory.handle().native());
  return directory.prefix().empty() ? AT_FDCWD : -1;
}

// Replaces the regular file `place` by a new one made beside it. An
// unopened file, with errno EACCES or EROFS when no file can be made there.
CreatedFile replace_with_new_file(const Place& place, const struct stat& old) {
  // A stop signal waits until the temporary name is gone one way or the
  // other; both steps are short and never block.
  const StopSignalsHeld held;
  // 0666 & the old bits, less the umask, which open applies.
  TemporaryFile made = make_temporary(place.directory, place.name, static_cast<mode_t>(old.st_mode & 0666));
  if (!made.file.is_open()) return {};
  // rename() replaces whatever has the name by then, without following it;
  // only a directory there makes it fail.
  if (::renameat(place.directory, made.name.c_str(), place.directory, place.name.c_str()) != 0) {
    const int error = errno;
    (void)::unlinkat(place.directory, made.name.c_str(), 0);
    errno = error == EACCES ? EPERM : error;  // not "cannot write here": try no other way
    return {};
  }
  return {std::move(made.file), false, false};
}

// Empties and opens for writing this user's own regular file `place`,
// where no file can be made beside it.
CreatedFile overwrite_own_file(const Place& place, const struct stat& seen) noexcept {
  if (seen.st_uid != ::geteuid()) return {File(), false, false, Refusal::others_file, 0};
  const int fd = ::openat(place.directory, place.name.c_str(), kOutputFlags, 0666);
  if (fd < 0) return {File(), false, false, Refusal::none, errno};
  File file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {File(), false, false, Refusal::none, errno};
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || !same_file(info, seen) ||
      info.st_uid != ::geteuid()) {
    return {File(), false, false, Refusal::none, EAGAIN};  // replaced meanwhile
  }
  if (info.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    return {File(), false, false, Refusal::none, errno};
  }
  return {std::move(file), false, false};
}

// Why what `seen` describes cannot be replaced, if it cannot.
Refusal refusal_for(const struct stat& seen) noexcept {
  if (S_ISLNK(seen.st_mode)) return Refusal::symbolic_link;
  if (S_ISDIR(seen.st_mode)) return Refusal::directory;
  if (!S_ISREG(seen.st_mode)) return Refusal::special_file;
  if (seen.st_nlink != 1) return Refusal::linked_file;
  return Refusal::none;
}

// Set once the programs install their stop handler (on_stop_signal): only
// then are temporaries and files made ahead shown to it, and only then are
// the stop signals held. A library call finds it unset.
std::atomic<bool> g_stop_handled = false;

// Temporary names handed to the stop-signal handler, which removes them:
// a fixed table, since the handler may not allocate. A place is claimed by
// an atomic step (free, then being written, then used); the handler reads
// only the used ones.
constexpr std::size_t kStopTemporaries = 16;
constexpr std::size_t kStopNameRoom = 4096;
enum TemporaryState : int { kTemporaryFree, kTemporaryWriting, kTemporaryUsed };
struct StopTemporary {
  std::atomic<int> state = kTemporaryFree;
  std::array<char, kStopNameRoom> name{};
};
std::array<StopTemporary, kStopTemporaries> g_stop_temporaries;

void remove_stop_temporaries() noexcept {
  for (StopTemporary& temporary : g_stop_temporaries) {
    if (temporary.state.load() == kTemporaryUsed) (void)::unlink(temporary.name.data());
  }
}

}  // namespace

// The places of one run's files made ahead under their own names. A place
// is free, being made (the name is written, the file may or may not exist
// yet) or made. The handler waits out a place being made, so that no file
// is created after it has looked; a thread that sees the stop begun makes
// none.
enum AheadState : int { kAheadFree, kAheadMaking, kAheadMade };
struct FilesAhead::Table {
  struct Place {
    std::atomic<int> state = kAheadFree;
    std::atomic<bool> kept = false;  // set on the walking thread
    std::array<char, common::kMaxComponent + 1> name{};
  };
  int directory = AT_FDCWD;  // the run's output directory, open while the table is
  std::array<Place, kFilesAhead> places;
};

namespace {

// The runs whose tables the stop handler walks: claimed and given back by
// atomic steps on the walking thread, which is the one the handler
// interrupts (the copying threads never take the stop signals).
constexpr std::size_t kStopRuns = 16;
std::array<std::atomic<FilesAhead::Table*>, kStopRuns> g_stop_runs{};
std::atomic<bool> g_stop_begun = false;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<FilesAhead::Table*>::is_always_lock_free,
              "read by the stop-signal handler");

void remove_files_ahead() noexcept {
  g_stop_begun.store(true);
  for (std::atomic<FilesAhead::Table*>& run : g_stop_runs) {
    FilesAhead::Table* const table = run.load();
    if (table == nullptr) continue;
    for (FilesAhead::Table::Place& ahead : table->places) {
      // An exclusive open takes microseconds; a second is plenty.
      for (int wait = 0; wait < 1000 && ahead.state.load() == kAheadMaking; ++wait) {
        const struct timespec millisecond {0, 1000000};
        (void)::nanosleep(&millisecond, nullptr);
      }
      if (ahead.state.load() == kAheadMade && !ahead.kept.load()) {
        (void)::unlinkat(table->directory, ahead.name.data(), 0);
      }
    }
  }
}

void (*g_stop_flush)() noexcept = nullptr;

// How long the stop handler may spend writing out what is buffered.
constexpr unsigned kStopWriteSeconds = 1;

extern "C" void on_timer(int /*signal_number*/) {}

// Everything here is async-signal-safe: unlink, sigaction, sigprocmask,
// alarm, write (in the flush) and raise.
extern "C" void on_stop(int signal_number) {
  const int saved_errno = errno;
  g_stopping = 1;
  remove_stop_temporaries();
  remove_files_ahead();
  if (g_stop_flush != nullptr) {
    // A one-shot timer whose signal interrupts a write that blocks (a full
    // pipe nobody reads), without touching the file's flags.
    struct sigaction timer {};
    timer.sa_handler = on_timer;  // no SA_RESTART: the write fails with EINTR
    sigemptyset(&timer.sa_mask);
    (void)::sigaction(SIGALRM, &timer, nullptr);
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    (void)::sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
    (void)::alarm(kStopWriteSeconds);
    g_stop_flush();
    (void)::alarm(0);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(signal_number, &fallback, nullptr);
  errno = saved_errno;
  // Delivered, with its default action, as the handler returns.
  (void)::raise(signal_number);
}

constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};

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

// NOLINTNEXTLINE(readability-make-member-function-const): as write_all
File::ReadResult File::read_at(std::uint64_t offset, std::span<std::uint8_t> into) noexcept {
  const std::size_t chunk = std::min(into.size(), kMaxTransfer);
  for (;;) {
    const ssize_t got = ::pread(fd_of(handle_), into.data(), chunk, static_cast<off_t>(offset));
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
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

bool names_device(const char* /*path*/) noexcept {
  return false;  // a device is a file in /dev, opened only where it is named
}

OpenResult open_for_reading(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

namespace {

// The kernel's own file systems of text files, whose files report a size
// that is not what they hold (0, or a page).
bool is_kernel_text_file_system(int fd) noexcept {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {  // NOLINT(google-runtime-int): the kernel's type
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CONFIGFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

FileSize size_of(const File& file) noexcept {
  const int fd = fd_of(file.native());
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {errno, false, 0};
  if (S_ISDIR(info.st_mode)) return {EISDIR, false, 0};
  FileSize size{0, false, 0, static_cast<std::uint64_t>(info.st_dev),
                static_cast<std::uint64_t>(info.st_ino),
                static_cast<std::uint32_t>(info.st_mode & 07777), info.st_mtim.tv_sec,
                static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  // The kernel's text files hold no blocks: a file that holds some is not
  // one, and its file system need not be asked.
  if (!S_ISREG(info.st_mode) || (info.st_blocks == 0 && is_kernel_text_file_system(fd))) return size;
  size.known = true;
  size.size = static_cast<std::uint64_t>(info.st_size);
  return size;
}

bool stamp_of(const File& file, FileStamp& stamp) noexcept {
  struct stat info {};
  if (::fstat(fd_of(file.native()), &info) != 0) return false;
  stamp = {static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
           static_cast<std::uint32_t>(info.st_mtim.tv_nsec), info.st_ctim.tv_sec,
           static_cast<std::uint32_t>(info.st_ctim.tv_nsec), static_cast<std::uint64_t>(info.st_nlink)};
  return true;
}

CopyResult copy_range(File& from, std::uint64_t offset, std::uint64_t length, File& to) noexcept {
  const int in = fd_of(from.native());
  const int out = fd_of(to.native());
  KernelCopy outcome = KernelCopy::refused;
  if (!g_no_copy_file_range.load(std::memory_order_relaxed)) {
    outcome = kernel_copy(offset, length, [in, out](off_t* at, std::size_t chunk) {
      return ::copy_file_range(in, at, out, nullptr, chunk, 0);
    });
    if (outcome == KernelCopy::refused && errno == ENOSYS) g_no_copy_file_range = true;
  }
  if (outcome == KernelCopy::refused) {
    outcome = kernel_copy(offset, length, [in, out](off_t* at, std::size_t chunk) {
      return ::sendfile(out, in, at, chunk);
    });
  }
  if (outcome == KernelCopy::done) return {};
  // Refused, or failed with one code for both sides: the rest goes through
  // the buffer, where a failing read and a failing write are told apart.
  return common::copy_between(from, offset, length, to);
}

OutputDirectory::OutputDirectory(std::string_view path) : prefix_(path) {
  // The current directory is the process's own reference to it already:
  // renamed, it is still where names go; nothing need be opened.
  if (prefix_.empty()) return;
  if (prefix_.back() != '/') prefix_.push_back('/');
  // O_PATH: no permission to read it is needed, only to search it, as for
  // its names' paths; where it cannot be opened, they are used.
  const int fd = ::open(prefix_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) handle_ = File(fd);
}

CreatedFile create_output_file(const OutputDirectory& directory, const char* name,
                               std::span<const File* const> inputs, Existing existing) noexcept {
  try {
    const Place place = place_of(directory, name);
    // Usually nothing has the name yet: a file made here and now is a new,
    // empty regular file with a single link, and needs no further check.
    const int created = ::openat(place.directory, place.name.c_str(), kOutputFlags | O_EXCL, 0666);
    if (created >= 0) return {File(created), false, false};
    if (errno != EEXIST) return {File(), false, false, Refusal::none, errno};
    if (existing == Existing::keep) return {File(), false, true};

    // Something has the name: look at it without opening or following it.
    struct stat seen {};
    if (::fstatat(place.directory, place.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      return {File(), false, false, Refusal::none, errno};
    }
    if (const Refusal refusal = refusal_for(seen); refusal != Refusal::none) {
      return {File(), false, false, refusal, 0};
    }
    CreatedFile replaced = replace_with_new_file(place, seen);
    if (replaced.file.is_open()) return replaced;
    if (errno != EACCES && errno != EROFS) return {File(), false, false, Refusal::none, errno};
    // No file can be made beside it: write this user's own file in place,
    // unless it is one of the inputs still being read.
    for (const File* input : inputs) {
      if (input == nullptr || !input->is_open()) continue;
      struct stat open_input {};
      if (::fstat(fd_of(input->native()), &open_input) != 0) {
        return {File(), false, false, Refusal::none, errno};
      }
      if (same_file(open_input, seen)) return {File(), true, false};
    }
    return overwrite_own_file(place, seen);
  } catch (const std::bad_alloc&) {
    return {File(), false, false, Refusal::none, ENOMEM};
  }
}

TemporaryFile create_temporary_beside(const char* path, bool removed_on_stop) noexcept {
  try {
    if (!removed_on_stop || !g_stop_handled.load()) return make_temporary(AT_FDCWD, path, 0666);
    // Made and handed over with the stop signals held: no signal can fall
    // between the two and leave the file behind. The place is claimed
    // first, by one atomic step, so that threads never share one.
    const StopSignalsHeld held;
    StopTemporary* slot = nullptr;
    for (StopTemporary& temporary : g_stop_temporaries) {
      int free = kTemporaryFree;
      if (temporary.state.compare_exchange_strong(free, kTemporaryWriting)) {
        slot = &temporary;
        break;
      }
    }
    if (slot == nullptr) return {File(), {}, EMFILE};
    TemporaryFile made = make_temporary(AT_FDCWD, path, 0666);
    if (made.file.is_open() && made.name.size() >= kStopNameRoom) {
      (void)::unlink(made.name.c_str());
      made = {File(), {}, ENAMETOOLONG};
    }
    if (!made.file.is_open()) {
      slot->state.store(kTemporaryFree);
      return made;
    }
    std::ranges::copy(made.name, slot->name.begin());
    slot->name.at(made.name.size()) = '\0';
    slot->state.store(kTemporaryUsed);
    return made;
  } catch (const std::bad_alloc&) {
    return {File(), {}, ENOMEM};
  }
}

namespace {

constexpr int kNamelessFlags = O_TMPFILE | O_WRONLY | O_CLOEXEC;

// Where a descriptor can be reached by name, for linkat.
std::array<char, 32> descriptor_path(int fd) noexcept {
  std::array<char, 32> text{};
  (void)std::snprintf(text.data(), text.size(), "/proc/self/fd/%d", fd);
  return text;
}

// A nameless file in `directory`, 0666 less the umask (or the directory's
// default ACL), as for a file created under its name; errno where none.
int make_nameless(const OutputDirectory& directory, mode_t mode) {
  const int fd = directory_descriptor(directory);
  if (fd != -1) return ::openat(fd, ".", kNamelessFlags, mode);
  return ::open(directory.prefix().c_str(), kNamelessFlags, mode);
}

}  // namespace

FoundName look_at_name(const OutputDirectory& directory, const char* name) noexcept {
  try {
    const Place place = place_of(directory, name);
    struct stat seen {};
    if (::fstatat(place.directory, place.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {true, static_cast<std::uint64_t>(seen.st_dev), static_cast<std::uint64_t>(seen.st_ino)};
  } catch (const std::bad_alloc&) {
    return {true, 0, 0};  // as if taken: the walking thread looks in its turn
  }
}

void remove_file_in(const OutputDirectory& directory, const char* name) noexcept {
  try {
    const Place place = place_of(directory, name);
    (void)::unlinkat(place.directory, place.name.c_str(), 0);
  } catch (const std::bad_alloc&) {
  }
}

std::uint64_t free_space_in(const OutputDirectory& directory) noexcept {
  struct statvfs info {};
  const int looked = directory.handle().is_open()
                         ? ::fstatvfs(fd_of(directory.handle().native()), &info)
                         : ::statvfs(directory.prefix().empty() ? "." : directory.prefix().c_str(), &info);
  if (looked != 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

FilesAhead::FilesAhead(const OutputDirectory& directory) noexcept : directory_(directory) {}

FilesAhead::~FilesAhead() {
  if (!table_) return;
  for (std::atomic<Table*>& run : g_stop_runs) {
    Table* shown = table_.get();
    if (run.compare_exchange_strong(shown, nullptr)) break;
  }
}

bool FilesAhead::begin(bool& nameless) noexcept {
  // The file is named through /proc/self/fd (where the process may not
  // link a descriptor itself), which must be there.
  if (const int fd = make_nameless(directory_, 0600); fd >= 0) {
    std::array<char, 64> target{};
    nameless_ = ::readlink(descriptor_path(fd).data(), target.data(), target.size()) > 0;
    (void)::close(fd);
  }
  nameless = nameless_;
  if (nameless_) return true;
  // Only a directory that is held is walked by the handler: a path may no
  // longer name it by then.
  const int held = directory_descriptor(directory_);
  if (held == -1) return false;
  table_.reset(new (std::nothrow) Table);  // NOLINT(*-owning-memory)
  if (!table_) return false;
  table_->directory = held;
  if (g_stop_handled.load()) {
    for (std::atomic<Table*>& run : g_stop_runs) {
      Table* free = nullptr;
      if (run.compare_exchange_strong(free, table_.get())) return true;
    }
    return false;  // no place for it: nothing goes ahead
  }
  return true;
}

FileAhead FilesAhead::make(std::size_t place, const char* name) noexcept {
  if (nameless_) {
    const int fd = make_nameless(directory_, 0666);
    if (fd < 0) return {File(), errno};
    return {File(fd), 0};
  }
  Table::Place& ahead = table_->places.at(place);
  const std::size_t length = std::strlen(name);
  if (length >= ahead.name.size()) return {File(), ENAMETOOLONG};
  std::memcpy(ahead.name.data(), name, length + 1);
  ahead.state.store(kAheadMaking);
  if (g_stop_begun.load()) {
    ahead.state.store(kAheadFree);
    return {File(), EINTR};
  }
  const int fd = ::openat(table_->directory, name, kOutputFlags | O_EXCL, 0666);
  const int error = fd < 0 ? errno : 0;
  ahead.state.store(fd < 0 ? kAheadFree : kAheadMade);
  return {File(fd), error};
}

namespace {
// Whether linkat may name a descriptor itself (AT_EMPTY_PATH: for a process
// with CAP_DAC_READ_SEARCH), which spares the lookup through /proc. The
// same answer for every call of the process.
std::atomic<bool> g_links_descriptors = true;
}  // namespace

ErrorCode FilesAhead::name(std::size_t /*place*/, const File& file, const char* name) noexcept {
  if (!nameless_) return 0;
  const int fd = fd_of(file.native());
  int into = directory_descriptor(directory_);
  std::string path;
  if (into == -1) {
    into = AT_FDCWD;
    try {
      path = directory_.path_of(name);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    name = path.c_str();
  }
  if (g_links_descriptors.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", into, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    g_links_descriptors = false;  // not this process's: through /proc from now on
  }
  const std::array<char, 32> from = descriptor_path(fd);
  return ::linkat(AT_FDCWD, from.data(), into, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

ErrorCode name_taken_code() noexcept {
  return EEXIST;
}

File second_handle(const File& file) noexcept {
  const int fd = ::fcntl(fd_of(file.native()), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? File() : File(fd);
}

void FilesAhead::clear(std::size_t place) noexcept {
  if (!table_) return;
  Table::Place& ahead = table_->places.at(place);
  ahead.state.store(kAheadFree);
  ahead.kept.store(false);
}

void FilesAhead::keep(std::size_t place) noexcept {
  if (table_) table_->places.at(place).kept.store(true);
}

void FilesAhead::remove(std::size_t place, bool even_kept) noexcept {
  if (!table_) return;
  Table::Place& ahead = table_->places.at(place);
  if (ahead.state.load() == kAheadMade && (even_kept || !ahead.kept.load())) {
    (void)::unlinkat(table_->directory, ahead.name.data(), 0);
  }
  clear(place);
}

std::size_t spare_descriptors() noexcept {
  constexpr std::size_t kKept = 8;
  constexpr std::size_t kUnbounded = std::size_t{1} << 20;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= kUnbounded) {
    return kUnbounded;
  }
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  // Descriptors are numbered from the lowest free one: those open at the
  // start of a copy are among the first thousand.
  std::size_t open = 0;
  for (std::size_t fd = 0; fd < std::min<std::size_t>(soft, 1024); ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return soft > open + kKept ? soft - open - kKept : 0;
}

void reserve_descriptors(std::size_t count) noexcept {
  // The lowest numbers are those open at the start; a table that holds
  // this number holds `count` more beyond a few dozen of those.
  constexpr std::size_t kOpenAtStart = 64;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) return;
  const std::size_t highest = std::min<std::size_t>(
      count + kOpenAtStart, limit.rlim_cur == RLIM_INFINITY ? count + kOpenAtStart : limit.rlim_cur - 1);
  for (int from = 0; from != 3; ++from) {
    const int fd = ::fcntl(from, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (fd >= 0) {
      (void)::close(fd);
      return;
    }
    if (errno != EBADF) return;
  }
}

bool is_out_of_space(ErrorCode code) noexcept {
  return code == ENOSPC || code == EDQUOT;
}

bool is_out_of_descriptors(ErrorCode code) noexcept {
  return code == EMFILE || code == ENFILE;
}

namespace {

// The CPU quota of the control group `group` (a directory under
// /sys/fs/cgroup) and of its parents, in whole processors; 0 where none.
unsigned cgroup_quota(std::string group) {
  unsigned least = 0;
  for (;;) {
    const std::string path = "/sys/fs/cgroup" + group + "/cpu.max";
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      std::array<char, 64> text{};
      const ssize_t got = ::read(fd, text.data(), text.size() - 1);
      (void)::close(fd);
      unsigned long long quota = 0;   // NOLINT(google-runtime-int): sscanf's type
      unsigned long long period = 0;  // NOLINT(google-runtime-int)
      // "max 100000" has no quota; a malformed file is none either.
      // NOLINTNEXTLINE(cert-err34-c)
      if (got > 0 && std::sscanf(text.data(), "%llu %llu", &quota, &period) == 2 && period != 0) {
        const auto whole = static_cast<unsigned>(std::max(1ULL, (quota + period - 1) / period));
        least = least == 0 ? whole : std::min(least, whole);
      }
    }
    const std::size_t slash = group.rfind('/');
    if (group.empty() || slash == std::string::npos) return least;
    group.resize(slash);  // "/a/b", then "/a", then "" (the root)
  }
}

// This process's control group (version 2) from /proc/self/cgroup, else "".
std::string own_cgroup() {
  std::array<char, 4096> text{};
  const int fd = ::open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = ::read(fd, text.data(), text.size() - 1);
  (void)::close(fd);
  if (got <= 0) return {};
  const std::string_view lines(text.data(), static_cast<std::size_t>(got));
  const std::size_t at = lines.starts_with("0::") ? 0 : lines.find("\n0::");
  if (at == std::string_view::npos) return {};
  const std::size_t from = lines.find("::", at) + 2;
  std::string group(lines.substr(from, lines.find('\n', from) - from));
  if (group == "/") group.clear();
  return group;
}

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

extern "C" void* run_thread(void* start) {
  const ThreadStart begun = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);  // NOLINT(*-owning-memory)
  begun.body(begun.argument);
  return nullptr;
}

}  // namespace

void spin_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

unsigned usable_processors() noexcept {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned count = 1;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    count = static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  }
  try {
    if (const unsigned quota = cgroup_quota(own_cgroup()); quota != 0) count = std::min(count, quota);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return count;
}

bool Thread::start(void (*body)(void*), void* argument, std::size_t stack_size) noexcept {
  // cppcheck-suppress unreadVariable ; handed to the new thread, which deletes it
  auto* begun = new (std::nothrow) ThreadStart{body, argument};  // NOLINT(*-owning-memory)
  if (begun == nullptr) return false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    delete begun;  // NOLINT(*-owning-memory)
    return false;
  }
  const long least = ::sysconf(_SC_THREAD_STACK_MIN);  // NOLINT(google-runtime-int)
  (void)::pthread_attr_setstacksize(
      &attributes, std::max(stack_size, least > 0 ? static_cast<std::size_t>(least) : 16384));
  // The new thread starts with the stop signals blocked, for its whole life,
  // and the timer's signal that bounds the stop handler's writes.
  sigset_t stop;
  sigset_t before;
  sigemptyset(&stop);
  for (const int number : kStopSignals) sigaddset(&stop, number);
  sigaddset(&stop, SIGALRM);
  (void)::pthread_sigmask(SIG_BLOCK, &stop, &before);
  pthread_t thread{};
  const int failed = ::pthread_create(&thread, &attributes, run_thread, begun);
  (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  (void)::pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete begun;  // NOLINT(*-owning-memory)
    return false;
  }
  handle_ = static_cast<std::uintptr_t>(thread);
  return true;
}

void Thread::join() noexcept {
  if (handle_ == 0) return;
  (void)::pthread_join(static_cast<pthread_t>(std::exchange(handle_, 0)), nullptr);
}

void forget_temporary(const std::string& name) noexcept {
  if (!g_stop_handled.load()) return;
  const StopSignalsHeld held;
  for (StopTemporary& temporary : g_stop_temporaries) {
    if (temporary.state.load() == kTemporaryUsed && name == temporary.name.data()) {
      temporary.state.store(kTemporaryFree);
    }
  }
}

Aside set_aside(const char* path) noexcept {
  try {
    const std::string text(path);
    const std::string_view base = base_name(text);
    for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      std::string name = common::temporary_name(text, base, random_characters());
      if (::link(path, name.c_str()) == 0) return {std::move(name), false, 0};
      if (errno == EEXIST) continue;
      if (errno != EPERM && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return {{}, false, errno};
      }
      // No hard link here: the file itself goes aside.
      if (::renameat2(AT_FDCWD, path, AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        return {std::move(name), true, 0};
      }
      if (errno != EEXIST) return {{}, false, errno};
    }
    return {{}, false, EEXIST};
  } catch (const std::bad_alloc&) {
    return {{}, false, ENOMEM};
  }
}

namespace {

FileIdentity identity_from(const struct stat& info) noexcept {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
          static_cast<std::uint32_t>(info.st_mtim.tv_nsec), info.st_ctim.tv_sec,
          static_cast<std::uint32_t>(info.st_ctim.tv_nsec)};
}

// The directory part of `path`, for a file to be made in it: "." where it
// has none.
std::string directory_part(const std::string& path) {
  const std::string_view base = base_name(path);
  if (base.size() == path.size()) return ".";
  std::string directory = path.substr(0, path.size() - base.size());
  return directory;
}

}  // namespace

bool identity_of(const File& file, FileIdentity& identity) noexcept {
  struct stat info {};
  if (::fstat(fd_of(file.native()), &info) != 0) return false;
  identity = identity_from(info);
  return true;
}

bool identity_at(const char* path, FileIdentity& identity) noexcept {
  struct stat info {};
  if (::lstat(path, &info) != 0) return false;
  identity = identity_from(info);
  return true;
}

ErrorCode lock_for_edit(const File& file) noexcept {
  for (;;) {
    if (::flock(fd_of(file.native()), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

ErrorCode edit_locked_code() noexcept {
  return EWOULDBLOCK;
}

OpenResult open_to_lock(const char* path) noexcept {
  // Never a FIFO's open that waits, nor a terminal taken.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

bool renames_over_open_files() noexcept {
  return true;
}

PendingFile create_pending_beside(const char* path) noexcept {
  try {
    const std::string directory = directory_part(path);
    // 0666 less the umask, as for a file created under its name.
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      File file(fd);
      // It is named through /proc/self/fd where the process may not link a
      // descriptor itself: that must be there.
      std::array<char, 64> target{};
      if (::readlink(descriptor_path(fd).data(), target.data(), target.size()) > 0) {
        return {std::move(file), {}, 0};
      }
    }
    TemporaryFile made = create_temporary_beside(path, true);
    return {std::move(made.file), std::move(made.name), made.error};
  } catch (const std::bad_alloc&) {
    return {File(), {}, ENOMEM};
  }
}

namespace {

// Links the nameless file `fd` as `to` (never over anything).
int link_nameless(int fd, const char* to) noexcept {
  if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  const std::array<char, 32> from = descriptor_path(fd);
  return ::linkat(AT_FDCWD, from.data(), AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

ErrorCode name_pending(PendingFile& pending, const char* path, bool replace) noexcept {
  try {
    if (!pending.temporary.empty()) {
      const ErrorCode error = rename_into_place(pending.temporary.c_str(), path, replace);
      if (error == 0) {
        forget_temporary(pending.temporary);
        pending.temporary.clear();
      }
      return error;
    }
    const int fd = fd_of(pending.file.native());
    if (!replace) return link_nameless(fd, path);
    // A name of its own for an instant, then over the old file at once:
    // a kill between the two leaves that one temporary.
    const std::string text(path);
    for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      const std::string temporary = common::temporary_name(text, base_name(text), random_characters());
      const int error = link_nameless(fd, temporary.c_str());
      if (error == EEXIST) continue;
      if (error != 0) return error;
      if (::rename(temporary.c_str(), path) != 0) {
        const int failed = errno;
        (void)::unlink(temporary.c_str());
        return failed;
      }
      return 0;
    }
    return EEXIST;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

void drop_pending(PendingFile& pending) noexcept {
  (void)pending.file.close();
  if (pending.temporary.empty()) return;
  (void)::unlink(pending.temporary.c_str());
  forget_temporary(pending.temporary);
  pending.temporary.clear();
}

namespace {

// Copies every extended attribute of `from` to `to`; false where one could
// not be read or set (a file system that takes none, a name this user may
// not set).
bool copy_extended_attributes(int from, int to) {
  const ssize_t listed = ::flistxattr(from, nullptr, 0);
  if (listed <= 0) return listed == 0 || errno == ENOTSUP;
  std::string names(static_cast<std::size_t>(listed), '\0');
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got < 0) return false;
  names.resize(static_cast<std::size_t>(got));
  bool all = true;
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) {
      all = false;
      continue;
    }
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
    if (read < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0) != 0) {
      all = false;
    }
  }
  return all;
}

}  // namespace

KeptAttributes copy_attributes(const File& from, File& to) {
  const int old_fd = fd_of(from.native());
  const int new_fd = fd_of(to.native());
  struct stat old {};
  if (::fstat(old_fd, &old) != 0) return {{}, errno};
  struct stat made {};
  if (::fstat(new_fd, &made) != 0) return {{}, errno};
  // The owner and group where this user may give them; else the group alone.
  bool owner_kept = made.st_uid == old.st_uid;
  bool group_kept = made.st_gid == old.st_gid;
  if (!owner_kept || !group_kept) {
    if (::fchown(new_fd, old.st_uid, old.st_gid) == 0) {
      owner_kept = group_kept = true;
    } else if (!group_kept && ::fchown(new_fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
      group_kept = true;
    }
  }
  mode_t mode = old.st_mode & 07777;
  if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID);
  if (!group_kept) mode &= ~static_cast<mode_t>(S_ISGID);
  if (::fchmod(new_fd, mode) != 0) return {{}, errno};
  const bool attributes_kept = copy_extended_attributes(old_fd, new_fd);
  std::string lost;
  const auto add = [&lost](const char* what) {
    lost += lost.empty() ? "" : ", ";
    lost += what;
  };
  if (!owner_kept) add((old.st_mode & S_ISUID) != 0 ? "its owner (set-user-ID bit cleared)" : "its owner");
  if (!group_kept) add((old.st_mode & S_ISGID) != 0 ? "its group (set-group-ID bit cleared)" : "its group");
  if (!attributes_kept) add("its extended attributes");
  return {lost, 0};
}

// cppcheck-suppress constParameter ; a sync writes the file, as write_all does
ErrorCode sync_file(File& file) noexcept {
  for (;;) {
    if (::fsync(fd_of(file.native())) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

ErrorCode sync_directory_of(const char* path) noexcept {
  try {
    const int fd = ::open(directory_part(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int synced = ::fsync(fd);
    const int error = synced == 0 ? 0 : errno;
    (void)::close(fd);
    // A file system that cannot sync a directory names durably anyway.
    return error == EINVAL || error == EROFS ? 0 : error;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

OutputTarget look_at_output(const char* path) noexcept {
  struct stat seen {};
  if (::lstat(path, &seen) != 0) return OutputTarget::absent;
  if (!S_ISREG(seen.st_mode)) return OutputTarget::not_regular;
  return seen.st_nlink == 1 ? OutputTarget::regular : OutputTarget::linked;
}

OpenResult create_unnamed_temporary() noexcept {
  const int fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

ErrorCode rename_into_place(const char* from, const char* to, bool replace) noexcept {
  if (replace) return ::rename(from, to) == 0 ? 0 : errno;
  // A hard link fails where the name is taken; then the temporary name goes.
  if (::link(from, to) != 0) return errno;
  (void)::unlink(from);
  return 0;
}

void remove_file(const char* path) noexcept {
  (void)::unlink(path);
}

bool exists(const char* path) noexcept {
  struct stat info {};
  return ::lstat(path, &info) == 0;
}

bool is_directory(const char* path) noexcept {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_absolute(std::string_view path) noexcept {
  return path.starts_with('/');
}

bool names_ignore_case() noexcept {
  return false;
}

std::string_view base_name(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ErrorCode change_directory(const char* path) noexcept {
  return ::chdir(path) == 0 ? 0 : errno;
}

std::string path_in(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

ErrorCode directory_problem(const char* path) noexcept {
  struct stat seen {};
  if (::stat(path, &seen) != 0) return errno;
  if (!S_ISDIR(seen.st_mode)) return ENOTDIR;
  return ::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

OpenResult open_standard_input() noexcept {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

OpenResult duplicate_descriptor(int descriptor) noexcept {
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return {File(), errno};
  return {File(fd), 0};
}

File standard_output_file() noexcept {
  return File(STDOUT_FILENO);
}

std::uint64_t position_of(const File& file) noexcept {
  const off_t at = ::lseek(fd_of(file.native()), 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

namespace {
bool g_stdout_was_closed = false;
}  // namespace

bool standard_output_was_closed() noexcept {
  return g_stdout_was_closed;
}

bool standard_output_is_terminal() noexcept {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool standard_error_is_terminal() noexcept {
  return ::isatty(STDERR_FILENO) == 1;
}

bool is_broken_pipe(ErrorCode code) noexcept {
  return code == EPIPE;
}

ErrorCode bad_descriptor_code() noexcept {
  return EBADF;
}

ErrorCode write_fault_code() noexcept {
  return EIO;
}

void prepare_process() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) g_stdout_was_closed = true;
    // open() takes the lowest free descriptor, which is this one.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

void on_stop_signal(void (*flush)() noexcept) noexcept {
  g_stop_flush = flush;
  g_stop_handled.store(true);
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  for (const int number : kStopSignals) sigaddset(&action.sa_mask, number);
  for (const int number : kStopSignals) {
    struct sigaction previous {};
    // A signal that the parent set to be ignored stays ignored.
    if (::sigaction(number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      (void)::sigaction(number, &previous, nullptr);
    }
  }
}

ErrorCode list_directory(const char* path, std::vector<DirectoryEntry>& entries) {
  DIR* const directory = ::opendir(path);
  if (directory == nullptr) return errno;
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
  const int fd = ::dirfd(directory);
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR
                                              : S_ISLNK(info.st_mode) ? DT_LNK : DT_CHR;
    }
    using Kind = DirectoryEntry::Kind;
    entries.push_back({std::string(name), type == DT_REG   ? Kind::regular
                                          : type == DT_DIR ? Kind::directory
                                          : type == DT_LNK ? Kind::link
                                                           : Kind::other});
    errno = 0;
  }
  return errno;
}

ErrorCode set_permissions(File& file, std::uint32_t bits) noexcept {
  return ::fchmod(fd_of(file.native()), static_cast<mode_t>(bits & 07777)) == 0 ? 0 : errno;
}

bool name_is_free(const char* /*path*/) noexcept {
  return true;  // lstat sees every name
}

// The signal handler runs on the thread it interrupts: nothing runs beside it.
StopHandlerWaits::StopHandlerWaits() noexcept = default;

StopHandlerWaits::~StopHandlerWaits() = default;

namespace {
// Holds may nest: the mask is changed by the outermost one only. A signal
// mask is each thread's own, and so is what a hold saved of it.
thread_local unsigned t_hold_depth = 0;
thread_local sigset_t t_held_mask;
}  // namespace

StopSignalsHeld::StopSignalsHeld() noexcept {
  // Without the programs' handler there is nothing to protect from it:
  // a library call leaves every mask alone.
  if (!g_stop_handled.load()) return;
  held_ = true;
  if (t_hold_depth++ != 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (const int number : kStopSignals) sigaddset(&held, number);
  (void)::pthread_sigmask(SIG_BLOCK, &held, &t_held_mask);
}

StopSignalsHeld::~StopSignalsHeld() {
  if (!held_ || --t_hold_depth != 0) return;
  (void)::pthread_sigmask(SIG_SETMASK, &t_held_mask, nullptr);
}

void release_stop_signals() noexcept {
  for (const int number : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == on_stop) {
      (void)::signal(number, SIG_DFL);
    }
  }
}

ErrorCode check_mount_point(const char* path) noexcept {
  struct stat info {};
  if (::stat(path, &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (::geteuid() != 0 && info.st_uid != ::geteuid() && ::access(path, W_OK) != 0) return EACCES;
  return 0;
}

bool is_mount_point(const std::string& path) noexcept {
  try {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    std::array<char, 65536> chunk{};
    for (ssize_t got = 0; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
      text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    (void)::close(fd);
    // Each line: ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ..., with a space,
    // tab, newline or backslash in MOUNTPOINT written as \ooo.
    for (std::size_t line = 0; line < text.size();) {
      const std::size_t end = std::min(text.find('\n', line), text.size());
      std::size_t field = line;
      for (int skipped = 0; skipped < 4 && field < end; ++skipped) field = text.find(' ', field) + 1;
      std::string point;
      for (std::size_t at = field; at < end && text[at] != ' '; ++at) {
        if (text[at] == '\\' && at + 3 < end) {
          point.push_back(static_cast<char>((text[at + 1] - '0') * 64 + (text[at + 2] - '0') * 8 +
                                            (text[at + 3] - '0')));
          at += 3;
        } else {
          point.push_back(text[at]);
        }
      }
      if (point == path) return true;
      line = end + 1;
    }
  } catch (const std::bad_alloc&) {
  }
  return false;
}

std::string resolved_path(const char* path, ErrorCode& error) {
  error = 0;
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) {
    error = errno;
    return {};
  }
  std::string result(resolved);
  std::free(resolved);  // NOLINT(*-no-malloc, *-owning-memory)
  return result;
}

bool write_standard_output(std::span<const std::uint8_t> bytes) noexcept {
  return write_fd(STDOUT_FILENO, bytes);
}

bool write_standard_error(std::span<const std::uint8_t> bytes) noexcept {
  return write_fd(STDERR_FILENO, bytes);
}

}  // namespace platform
