// Serving a mount table through libfuse 3's low-level interface: the inode
// of file N of the table is N + 2 (1 is the directory), so that nothing but
// the table is kept, however many files it shows.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mount_server.hpp"
#include "platform.hpp"
#include "status.hpp"

namespace vok {

namespace {

// Names and attributes never change while mounted: the kernel may keep
// them (and a name that is not there) for as long as it likes.
constexpr double kForever = 365.0 * 24 * 3600;
constexpr fuse_ino_t kFirstFile = FUSE_ROOT_ID + 1;

struct Served {
  const MountTable* table = nullptr;
  uid_t user = 0;
  gid_t group = 0;
  unsigned max_read = 0;  // as -o max_read=N asks, or 0
};

// Set in the background server until its first request after INIT is
// answered: then its standard streams go, and the waiting parent returns.
std::atomic<bool> g_detach = false;

void detach_standard_streams() noexcept {
  if (!g_detach.exchange(false)) return;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) (void)::dup2(null, fd);
  if (null > STDERR_FILENO) (void)::close(null);
}

const Served& served(fuse_req_t request) {
  return *static_cast<const Served*>(fuse_req_userdata(request));
}

bool is_file(const Served& mount, fuse_ino_t inode) {
  return inode >= kFirstFile && inode - kFirstFile < mount.table->size();
}

struct stat attributes(const Served& mount, fuse_ino_t inode) {
  struct stat info {};
  info.st_ino = inode;
  info.st_uid = mount.user;
  info.st_gid = mount.group;
  info.st_blksize = 1 << 16;
  const MountTable::SourceTimes* times = &mount.table->newest();
  if (inode == FUSE_ROOT_ID) {
    info.st_mode = S_IFDIR | 0555;
    info.st_nlink = 2;
  } else {
    const MountTable::File& file = mount.table->file(inode - kFirstFile);
    times = &mount.table->times_of(file);
    info.st_mode = S_IFREG | (times->permissions & 0444);
    info.st_nlink = 1;
    info.st_size = static_cast<off_t>(file.size);
    info.st_blocks = static_cast<blkcnt_t>((file.size + 511) / 512);
  }
  info.st_mtim.tv_sec = times->modified_seconds;
  info.st_mtim.tv_nsec = times->modified_nanoseconds;
  info.st_atim = info.st_mtim;
  info.st_ctim = info.st_mtim;
  return info;
}

void on_init(void* data, fuse_conn_info* connection) {
  // Attributes with every directory read, never a guess: a listing with
  // sizes then costs no lookups.
  connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
  // libfuse checks after this returns that the connection asks for what
  // the session was given.
  if (const unsigned max_read = static_cast<const Served*>(data)->max_read; max_read != 0) {
    connection->max_read = max_read;
  }
}

void on_lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  detach_standard_streams();
  const Served& mount = served(request);
  if (parent != FUSE_ROOT_ID) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  fuse_entry_param entry{};
  if (const auto found = mount.table->find(name)) {
    entry.ino = kFirstFile + *found;
    entry.attr = attributes(mount, entry.ino);
  }
  // Inode 0: a name that is not there, and never will be.
  entry.attr_timeout = kForever;
  entry.entry_timeout = kForever;
  fuse_reply_entry(request, &entry);
}

void on_getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info* /*file*/) {
  detach_standard_streams();
  const Served& mount = served(request);
  if (inode != FUSE_ROOT_ID && !is_file(mount, inode)) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const struct stat info = attributes(mount, inode);
  fuse_reply_attr(request, &info, kForever);
}

void on_open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  const Served& mount = served(request);
  if (inode == FUSE_ROOT_ID) {
    fuse_reply_err(request, EISDIR);
  } else if (!is_file(mount, inode)) {
    fuse_reply_err(request, ENOENT);
  } else if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EROFS);
  } else {
    file->keep_cache = 1;
    fuse_reply_open(request, file);
  }
}

void on_read(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
             fuse_file_info* /*file*/) {
  const Served& mount = served(request);
  if (!is_file(mount, inode) || offset < 0) {
    fuse_reply_err(request, EINVAL);
    return;
  }
  // One buffer per serving thread, as large as the largest read so far.
  thread_local std::unique_ptr<std::uint8_t[]> buffer;  // NOLINT(*-avoid-c-arrays)
  thread_local std::size_t capacity = 0;
  if (size > capacity) {
    buffer.reset(new (std::nothrow) std::uint8_t[size]);  // NOLINT(*-avoid-c-arrays)
    capacity = buffer ? size : 0;
    if (!buffer) {
      fuse_reply_err(request, ENOMEM);
      return;
    }
  }
  const auto count = mount.table->read(inode - kFirstFile, static_cast<std::uint64_t>(offset),
                                       std::span(buffer.get(), size));
  if (!count) {
    // The source failed or now ends before the file: never other bytes.
    fuse_reply_err(request, EIO);
    return;
  }
  fuse_reply_buf(request, reinterpret_cast<const char*>(buffer.get()),  // NOLINT(*-reinterpret-cast)
                 *count);
}

void list_directory(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                    bool with_attributes) {
  const Served& mount = served(request);
  if (inode != FUSE_ROOT_ID) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  try {
    // Filled by the entries, never read beyond them: left uninitialized.
    const std::unique_ptr<char[]> listed(new char[size]);  // NOLINT(*-avoid-c-arrays)
    std::size_t used = 0;
    // Positions 0 and 1 are "." and "..", then the files in name order.
    for (auto at = static_cast<std::uint64_t>(offset); at < mount.table->size() + 2; ++at) {
      const fuse_ino_t listed_inode = at < 2 ? FUSE_ROOT_ID : kFirstFile + (at - 2);
      const std::string name = at == 0 ? "." : at == 1 ? ".." : std::string(mount.table->name(at - 2));
      fuse_entry_param entry{};
      entry.ino = listed_inode;
      entry.attr = attributes(mount, listed_inode);
      entry.attr_timeout = kForever;
      entry.entry_timeout = kForever;
      const auto next = static_cast<off_t>(at + 1);
      const std::size_t needed =
          with_attributes
              ? fuse_add_direntry_plus(request, listed.get() + used, size - used, name.c_str(), &entry, next)
              : fuse_add_direntry(request, listed.get() + used, size - used, name.c_str(), &entry.attr, next);
      if (needed > size - used) break;
      used += needed;
    }
    fuse_reply_buf(request, listed.get(), used);
  } catch (const std::bad_alloc&) {
    fuse_reply_err(request, ENOMEM);
  }
}

void on_readdir(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                fuse_file_info* /*file*/) {
  list_directory(request, inode, size, offset, false);
}

void on_readdirplus(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                    fuse_file_info* /*file*/) {
  list_directory(request, inode, size, offset, true);
}

// What libfuse said last while the mount was being made, for vok's own
// message: its lines come in pieces.
std::string g_said;
std::string g_saying;

void keep_message(enum fuse_log_level /*level*/, const char* format, va_list arguments) {
  std::array<char, 1024> text{};
  (void)std::vsnprintf(text.data(), text.size(), format, arguments);
  g_saying += text.data();
  if (!g_saying.ends_with('\n')) return;
  g_saying.pop_back();
  if (g_saying.starts_with("fuse: ")) g_saying.erase(0, 6);
  g_said = std::move(g_saying);
  g_saying.clear();
}

std::vector<std::string> fuse_arguments(const MountRequest& request) {
  std::vector<std::string> arguments{"vok"};
  if (request.debug) arguments.emplace_back("-d");
  for (const std::string& option : request.options) {
    arguments.emplace_back("-o");
    arguments.push_back(option);
  }
  // Last, so that no option given can make the mount writable; the
  // kernel checks the modes (a private container stays private).
  arguments.emplace_back("-o");
  arguments.emplace_back("ro,default_permissions,fsname=vok,subtype=vok");
  return arguments;
}

// The value of -o max_read=N, or 0; a value that is no number is left to
// libfuse to refuse.
unsigned max_read_of(const MountRequest& request) {
  unsigned value = 0;
  for (const std::string& options : request.options) {
    std::size_t at = 0;
    while (at <= options.size()) {
      const std::size_t end = std::min(options.find(',', at), options.size());
      const std::string_view option = std::string_view(options).substr(at, end - at);
      if (option.starts_with("max_read=")) {
        const std::string digits(option.substr(9));
        char* stop = nullptr;
        const unsigned long parsed = std::strtoul(digits.c_str(), &stop, 10);  // NOLINT(google-runtime-int)
        if (!digits.empty() && *stop == '\0' && parsed <= 0xFFFFFFFFUL) value = static_cast<unsigned>(parsed);
      }
      at = end + 1;
    }
  }
  return value;
}

// In the parent of the background server: whether the mount at `point`
// answers (a look at its root, which the server answers only after INIT),
// where `before` is what the point was before the mount.
bool answers(const std::string& point, const struct stat& before) {
  struct stat now {};
  return ::stat(point.c_str(), &now) == 0 && now.st_ino == FUSE_ROOT_ID && now.st_dev != before.st_dev;
}

// The parent returns only once the server has answered a request after
// INIT, where libfuse may still refuse the connection: with the server's
// status where it did not. In the server, false where no process could be
// made.
bool go_to_background(const std::string& point, const struct stat& before) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child > 0) {
    int status = 0;
    if (answers(point, before)) ::_exit(kOk);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kFailed);
  }
  (void)::setsid();
  // Where "/" cannot be entered, the server keeps its directory busy.
  [[maybe_unused]] const int entered = ::chdir("/");
  g_detach = true;
  return true;
}

// Where `point` cannot take the mount: the status, once said; else what
// it is before the mount (`before`).
std::optional<int> refuse_mount_point(const std::string& point, const char* shown, struct stat& before,
                                      Context& context) {
  if (platform::is_mount_point(point)) {
    context.diagnose(shown, "is a mount point already");
    return kBadUsage;
  }
  if (::stat(point.c_str(), &before) != 0) {
    context.diagnose(shown, platform::error_text(errno));
    return kFailed;
  }
  return std::nullopt;
}

// An exclusive lock on the directory a mount will cover, held until the
// mount is made (or the attempt ends).
class MountPointLock {
 public:
  explicit MountPointLock(const std::string& point)
      : fd_(::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  MountPointLock(const MountPointLock&) = delete;
  MountPointLock& operator=(const MountPointLock&) = delete;
  MountPointLock(MountPointLock&&) = delete;
  MountPointLock& operator=(MountPointLock&&) = delete;
  ~MountPointLock() { release(); }
  // Not inherited by the server's process: given back before it forks.
  void release() noexcept {
    if (fd_ >= 0) (void)::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

struct SessionDeleter {
  void operator()(fuse_session* session) const { fuse_session_destroy(session); }
};
using Session = std::unique_ptr<fuse_session, SessionDeleter>;

int run_loop(fuse_session* session, bool single_thread) {
  if (single_thread) return fuse_session_loop(session);
  fuse_loop_config* config = fuse_loop_cfg_create();
  if (config == nullptr) return fuse_session_loop(session);
  const int result = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  return result;
}

}  // namespace

std::optional<int> without_mount(Context& /*context*/) {
  return std::nullopt;
}

int serve_mount(const MountTable& table, const MountRequest& request, Context& context) {
  const char* shown = request.mount_point.c_str();
  platform::ErrorCode error = platform::check_mount_point(shown);
  const std::string point = error == 0 ? platform::resolved_path(shown, error) : std::string();
  if (error != 0) {
    context.diagnose(shown, platform::error_text(error));
    return kFailed;
  }
  fuse_lowlevel_ops operations{};
  operations.init = on_init;
  operations.lookup = on_lookup;
  operations.getattr = on_getattr;
  operations.open = on_open;
  operations.read = on_read;
  operations.readdir = on_readdir;
  operations.readdirplus = on_readdirplus;
  Served mount{&table, ::geteuid(), ::getegid(), max_read_of(request)};
  struct stat before {};
  if (const auto refused = refuse_mount_point(point, shown, before, context)) return *refused;
  // From the check to the mount, the directory under it is locked: a second
  // mount on it waits, then finds this one and is refused.
  MountPointLock locked(point);
  if (const auto refused = refuse_mount_point(point, shown, before, context)) return *refused;

  std::vector<std::string> arguments = fuse_arguments(request);
  std::vector<char*> argv(arguments.size());
  std::ranges::transform(arguments, argv.begin(), [](std::string& argument) { return argument.data(); });
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  fuse_set_log_func(keep_message);
  const Session session(fuse_session_new(&args, &operations, sizeof operations, &mount));
  fuse_opt_free_args(&args);
  if (!session) {
    fuse_set_log_func(nullptr);
    context.diagnose("mount", g_said.empty() ? "bad mount options" : g_said);
    return kBadUsage;
  }
  // libfuse takes the stop signals where they have their default action:
  // a stop then ends the loop, and the file system is unmounted.
  platform::release_stop_signals();
  if (fuse_set_signal_handlers(session.get()) != 0 ||
      fuse_session_mount(session.get(), point.c_str()) != 0) {
    fuse_remove_signal_handlers(session.get());
    fuse_set_log_func(nullptr);
    context.diagnose(shown, g_said.empty() ? "the mount could not be made" : g_said);
    return kFailed;
  }
  locked.release();
  // libfuse's own debugging output goes out as it comes.
  if (request.debug) fuse_set_log_func(nullptr);
  context.out.flush();

  if (!request.foreground && !request.debug && !go_to_background(point, before)) {
    fuse_remove_signal_handlers(session.get());
    fuse_session_unmount(session.get());
    context.diagnose(shown, "cannot go on in the background; unmounted");
    return kFailed;
  }
  const int result = run_loop(session.get(), request.single_thread);
  fuse_remove_signal_handlers(session.get());
  fuse_session_unmount(session.get());
  fuse_set_log_func(nullptr);
  if (result < 0 && !request.debug) {
    context.diagnose(shown, g_said.empty() ? "the mount ended with an error" : g_said);
  }
  return result < 0 ? kFailed : kOk;
}

}  // namespace vok
