#pragma once

// The only door to the operating system. Everything the programs need from
// it is declared here; one source file per platform implements it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The system's error number for a failed call (errno on POSIX systems).
using ErrorCode = int;

// The error code of the calling thread's last failed system call.
ErrorCode last_error() noexcept;

// The system's message for `code`, without a trailing line break.
std::string error_text(ErrorCode code);

// The error code a platform reports for "file too large".
ErrorCode file_too_large_code() noexcept;

// The error code reported when a file ends before its size has been read.
ErrorCode end_of_file_code() noexcept;

// An open file, closed when it goes out of scope.
class File {
 public:
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kInvalid = -1;

  File() noexcept = default;
  explicit File(NativeHandle handle) noexcept : handle_(handle) {}
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      (void)close();
      handle_ = std::exchange(other.handle_, kInvalid);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { (void)close(); }

  [[nodiscard]] bool is_open() const noexcept { return handle_ != kInvalid; }
  // Gives up the handle without closing it.
  NativeHandle release() noexcept { return std::exchange(handle_, kInvalid); }
  [[nodiscard]] NativeHandle native() const noexcept { return handle_; }

  // Writes all of `bytes`, going on after partial writes. False when a write
  // fails or accepts nothing; what was accepted before stays written.
  [[nodiscard]] bool write_all(std::span<const std::uint8_t> bytes) noexcept;

  struct ReadResult {
    std::size_t count = 0;  // 0 with error 0 is the end of the file
    ErrorCode error = 0;
  };
  // Reads what is available, up to `into.size()` bytes.
  [[nodiscard]] ReadResult read_some(std::span<std::uint8_t> into) noexcept;
  // The same at `offset`, leaving the file's position where it is.
  [[nodiscard]] ReadResult read_at(std::uint64_t offset, std::span<std::uint8_t> into) noexcept;

  // Closes the file; false when the system reports a failure. The file is
  // closed either way.
  [[nodiscard]] bool close() noexcept;

 private:
  NativeHandle handle_ = kInvalid;
};

// Fresh memory for `size` bytes (at least 1) that are about to be filled by one
// read: a mapping on a huge-page boundary, advised to use huge pages for its
// whole 2 MiB units and populated in bulk, which costs far fewer page faults
// than memory faulted in a page at a time. Null when the memory cannot be had.
// Released with unmap_buffer and the same size.
std::uint8_t* map_buffer(std::size_t size) noexcept;
void unmap_buffer(std::uint8_t* data, std::size_t size) noexcept;

// Whether `path` names one of the devices that the platform keeps in every
// directory (on Windows NUL, AUX, COM1 and the like), not a file.
bool names_device(const char* path) noexcept;

// Opens an existing file for reading.
struct OpenResult {
  File file;
  ErrorCode error = 0;
};
OpenResult open_for_reading(const char* path) noexcept;

// The size of an open file: known for a regular file; not for a pipe or a
// device, which are read to their end, nor for the kernel's own text files
// (procfs, sysfs and the like), whose reported size is not what they hold.
// A directory is an error.
struct FileSize {
  ErrorCode error = 0;
  bool known = false;
  std::uint64_t size = 0;
  // Which file it is (device and inode; volume serial and file index).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Its permission bits and last modification (POSIX; 0 elsewhere).
  std::uint32_t permissions = 0;
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
};
FileSize size_of(const File& file) noexcept;

// Gives the open file the permission bits `bits` (POSIX; nothing elsewhere);
// the system's code, or 0.
ErrorCode set_permissions(File& file, std::uint32_t bits) noexcept;

// What shows that an open file changed: its size, and its modification and
// change times (a write, a truncation, a chmod, a chown or a new link moves
// the change time), from one look at the open file. False where it cannot
// be had.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::uint32_t changed_nanoseconds = 0;
  std::uint64_t links = 1;  // 0 once its last name is gone
};
bool stamp_of(const File& file, FileStamp& stamp) noexcept;

// The outcome of copying a byte range from one open file to another.
struct CopyResult {
  enum class Status { ok, read_failed, write_failed, out_of_memory };
  Status status = Status::ok;
  // With read_failed: the system's code, or end_of_file_code(); with
  // write_failed: the system's code where it gave one.
  ErrorCode error = 0;
};

// Copies the `length` bytes of `from` that begin at `offset` to `to`, at its
// position. The system copies file to file wherever it can; otherwise the
// bytes go through one reused buffer of at most 1 MiB. A source that ends
// before `length` bytes is a read failure with end_of_file_code().
CopyResult copy_range(File& from, std::uint64_t offset, std::uint64_t length, File& to) noexcept;

// A directory that outputs are made in, opened once: every creation, look,
// link, rename and removal of an output in it is relative to it, so that
// the directory renamed, or replaced by a symbolic link, while its outputs
// are made changes nothing (POSIX: a descriptor of it; where it cannot be
// opened, and on Windows, its path).
class OutputDirectory {
 public:
  // `path` is the directory, or "" for the current one; it is opened now.
  explicit OutputDirectory(std::string_view path);
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  OutputDirectory(OutputDirectory&&) = delete;
  OutputDirectory& operator=(OutputDirectory&&) = delete;
  ~OutputDirectory() = default;

  // Open (POSIX), else the names below are reached through `path`.
  [[nodiscard]] const File& handle() const noexcept { return handle_; }
  // The path as given, with a separator at its end where it needs one
  // before a name ("" for the current directory).
  [[nodiscard]] const std::string& prefix() const noexcept { return prefix_; }
  // The path of `name` in it, for where a path is needed (Windows, and
  // POSIX where the directory could not be opened).
  [[nodiscard]] std::string path_of(std::string_view name) const { return prefix_ + std::string(name); }

 private:
  File handle_;
  std::string prefix_;
};

// A new output file (a member or a piece) named `name` (one component) in
// `directory`, never anything else:
// - where nothing has the name, it is created exclusively;
// - a regular file with a single link of that name is replaced by a new file
//   of ours, made under a temporary name beside it and renamed over it; its
//   permission bits survive only as far as 0666 and the umask allow;
// - where no file can be made beside it, a file owned by this user is
//   emptied and written in place, and another user's is refused;
// - a symbolic link (dangling or not), a directory, a FIFO, a socket, a
//   device, a file with more than one link, and any name the platform maps
//   elsewhere are refused and left untouched, and nothing is opened that
//   could block.
// When the name is one of the open `inputs` (null entries are skipped),
// reached by any name, where it would have to be written in place, nothing
// is touched and `is_input` is set: the caller keeps what it still needs of
// the input and asks again without it, or gives up.
// With `existing` keep, anything that has the name is left alone and
// `exists` is set.
// Where the programs handle the stop signals, they are held from the making
// of a temporary file to its rename, so that none is left behind.
enum class Existing { replace, keep };
// Why a name was refused.
enum class Refusal {
  none,             // not refused: a failure of the system's (`error`)
  symbolic_link,    // a symbolic link or other reparse point has the name
  directory,        // a directory has it
  special_file,     // a FIFO, socket or device has it
  linked_file,      // a regular file with other hard links has it
  others_file,      // another user's file where no file can be made beside it
  device_name,      // a name Windows keeps for a device, or stores as another
};
struct CreatedFile {
  File file;  // unopened when the creation failed or was refused
  bool is_input = false;
  bool exists = false;
  Refusal refusal = Refusal::none;
  ErrorCode error = 0;  // with Refusal::none, when the creation failed
};
CreatedFile create_output_file(const OutputDirectory& directory, const char* name,
                               std::span<const File* const> inputs,
                               Existing existing = Existing::replace) noexcept;

// What has an output's name, looked at without following a link.
struct FoundName {
  bool found = false;
  std::uint64_t device = 0;  // which file it is, as size_of tells
  std::uint64_t inode = 0;
};

// What has the name `name` in `directory` now, not followed if a link.
FoundName look_at_name(const OutputDirectory& directory, const char* name) noexcept;

// Removes the file `name` of `directory` (one of ours that failed).
void remove_file_in(const OutputDirectory& directory, const char* name) noexcept;

// The bytes free to this user on the file system of `directory`; a large
// number where that cannot be told.
std::uint64_t free_space_in(const OutputDirectory& directory) noexcept;

// A file made ahead: any failure (the name taken included) is only
// `error`: the caller makes the file again in its turn.
struct FileAhead {
  File file;
  ErrorCode error = 0;
};

// The files that one copying run makes ahead of their turn in one output
// directory, while earlier ones are still being written; each run has its
// own, and nothing of one is seen by another. Where the system can, such a
// file has no name until its turn (name): a stop, a kill or a crash before
// then leaves nothing. Elsewhere it is made under its own name in a
// numbered place of the run's table, which a stop handler of the programs'
// reads and removes it from, until kept; a place is cleared before each
// use, and its file may be kept before it is made. The run's table is
// shown to the stop handler only where the programs installed it
// (on_stop_signal): a library call installs none, and its files made
// ahead under their names may then be left by a stop.
inline constexpr std::size_t kFilesAhead = 128;
class FilesAhead {
 public:
  explicit FilesAhead(const OutputDirectory& directory) noexcept;
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;
  FilesAhead(FilesAhead&&) = delete;
  FilesAhead& operator=(FilesAhead&&) = delete;
  ~FilesAhead();

  // Decides, once, on the walking thread, whether files made ahead are
  // nameless in the directory (it makes and drops one nameless file); where
  // they are not, the table is made and shown to the stop handler. False
  // with `nameless` false where no table could be had: nothing goes ahead.
  bool begin(bool& nameless) noexcept;

  // Makes the file ahead for `name`: nameless, where the caller has seen
  // that nothing has the name, or created exclusively under it, in place
  // `place`, as create_output_file does where nothing has the name.
  FileAhead make(std::size_t place, const char* name) noexcept;
  // Its turn has come: a nameless file gets the name `name`, never
  // replacing anything: 0, or the system's code (name_taken_code() where
  // something has the name). A named one stays, whatever happens next.
  ErrorCode name(std::size_t place, const File& file, const char* name) noexcept;
  // Its line is out: a named file stays from now on (nothing for a
  // nameless one, which has no name until `name`).
  void keep(std::size_t place) noexcept;
  // Its turn will not come: a named file is removed unless kept (a failed
  // removal leaves it); with `even_kept`, kept or not (its copy failed, and
  // is made again in its turn). The place is then clear.
  void remove(std::size_t place, bool even_kept = false) noexcept;
  // The place is to be used again.
  void clear(std::size_t place) noexcept;

  struct Table;  // the named files' places, each platform's own

 private:
  const OutputDirectory& directory_;
  bool nameless_ = false;
  std::unique_ptr<Table> table_;
};

ErrorCode name_taken_code() noexcept;
// A second handle of a nameless file made ahead, through which it is named
// once its first handle is closed (which tells of a failure, as every
// close does), and whose close, after the naming, is the file's last: it
// releases what the system keeps of the file's nameless entry. Both closes
// are then off the naming thread. None (not open) where that gains nothing
// (Windows) or fails.
File second_handle(const File& file) noexcept;

// How many more files this process may open, beyond those open now, less
// a few kept for the walking thread; where the system sets no bound, a
// large number.
std::size_t spare_descriptors() noexcept;
// Makes the process's descriptor table room for about `count` more
// descriptors (within its bound), to be called while the process has one
// thread: the system grows a table that threads share only after every
// processor has passed a quiescent point, which takes tens of milliseconds
// on a virtual machine, and the walking thread waits for it each time.
void reserve_descriptors(std::size_t count) noexcept;

// Whether `code` says that the disk or the user's quota is full, or that no
// descriptor can be had: failures that files made ahead may have caused.
bool is_out_of_space(ErrorCode code) noexcept;
bool is_out_of_descriptors(ErrorCode code) noexcept;

// How many processors this process may run on at once: those it is allowed
// (affinity), on Linux capped by its control group's CPU quota; at least 1.
unsigned usable_processors() noexcept;
// Tells the processor that this thread waits in a loop for another one.
void spin_pause() noexcept;

// A thread of the process, joined when it goes out of scope. It never takes
// the stop signals: they stay with the thread that walks the inputs.
class Thread {
 public:
  Thread() noexcept = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&&) = delete;
  Thread& operator=(Thread&&) = delete;
  ~Thread() { join(); }

  // Runs `body(argument)` on a new thread with a stack of `stack_size`
  // bytes; false where no thread can be had.
  [[nodiscard]] bool start(void (*body)(void*), void* argument, std::size_t stack_size) noexcept;
  void join() noexcept;

 private:
  std::uintptr_t handle_ = 0;
};

// A file of ours made exclusively beside `path` under a temporary name,
// ".NAME.XXXXXXXX.tmp" with eight random characters (".tvk-XXXXXXXX.tmp"
// where NAME is too long for that), for an output that appears under its
// own name only once it is whole.
struct TemporaryFile {
  File file;  // unopened when none can be made
  std::string name;
  ErrorCode error = 0;
};
// With `removed_on_stop`, where the programs installed their stop handler,
// its name is handed to it, which removes it, until forget_temporary; the
// stop signals are held while it is made and handed over. A library call
// (no handler) hands nothing over.
TemporaryFile create_temporary_beside(const char* path, bool removed_on_stop = false) noexcept;
void forget_temporary(const std::string& name) noexcept;

// A second name beside `path` for the file it names, under a temporary name:
// a hard link, or where none can be made, the file itself renamed there
// (`moved`). For an output that must be put back if its replacement fails.
struct Aside {
  std::string name;  // empty when nothing could be set aside
  bool moved = false;
  ErrorCode error = 0;
};
Aside set_aside(const char* path) noexcept;

// The one way an output replaces a file or appears beside a name (a
// container written with -o, edited in place, a blob's pair), in this order:
// the file it replaces is locked for the whole edit (lock_for_edit); the
// new file is made nameless in its directory where the system can, else
// under a temporary name that a stop of the programs removes
// (create_pending_beside); it is given the old file's owner, group, mode and
// extended attributes as far as the caller may (copy_attributes) and synced
// (sync_file); the name is checked to still be the file that was read
// (identity_at); then it gets its name (name_pending) and the directory is
// synced (sync_directory_of).

// What tells that a name still names the file that was read: which file it
// is, its size, and its modification and change times.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::uint32_t changed_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
bool identity_of(const File& file, FileIdentity& identity) noexcept;
// Of what has the name `path`, not followed if a link; false where nothing.
bool identity_at(const char* path, FileIdentity& identity) noexcept;

// Takes an exclusive lock on the open file, held until it is closed (POSIX:
// flock, which a read-only descriptor may take and a kill leaves nowhere;
// Windows: a byte far beyond any end, so that reads are not blocked). 0, or
// edit_locked_code() where another holds it, or the system's code.
ErrorCode lock_for_edit(const File& file) noexcept;
ErrorCode edit_locked_code() noexcept;
// Opens `path` to hold its lock: for reading, sharing everything, so that
// it can still be renamed over (Windows).
OpenResult open_to_lock(const char* path) noexcept;
// Whether a file can be renamed over while a descriptor of it is open here
// (POSIX); where not (Windows), the lock's file is closed just before.
bool renames_over_open_files() noexcept;

// A new file that is to take the name `path`: nameless in its directory
// where the system can (`temporary` empty; a kill leaves nothing), else
// under a temporary name beside it that the programs' stop handler removes.
struct PendingFile {
  File file;
  std::string temporary;
  ErrorCode error = 0;
};
PendingFile create_pending_beside(const char* path) noexcept;
// Gives the pending file the name `path`: with `replace`, over what has it
// (a nameless file is linked under a temporary name first, then renamed over
// it at once); otherwise only where nothing has it (the link fails where a
// name appeared meanwhile, and nothing is replaced). 0, or the system's code.
// The file stays open (closed by the caller).
ErrorCode name_pending(PendingFile& pending, const char* path, bool replace) noexcept;
// Removes what a failed pending file left (its temporary name, if any).
void drop_pending(PendingFile& pending) noexcept;

// Gives `to` the owner and group of `from` where this user may (the
// superuser; the owner may keep the group alone), then its permission bits
// (the set-user-ID and set-group-ID bits only where the owner and the group
// were kept), then its extended attributes (ACLs among them) where the file
// system takes them. What could not be kept is said in `lost`, empty where
// all was; `error` is a failure of the system's that ends the output.
struct KeptAttributes {
  std::string lost;
  ErrorCode error = 0;
};
KeptAttributes copy_attributes(const File& from, File& to);

// Writes the file's data (and what is needed to read it back) to the disk.
ErrorCode sync_file(File& file) noexcept;
// Writes the directory of `path` (its new names) to the disk; 0 where the
// platform names files durably without it.
ErrorCode sync_directory_of(const char* path) noexcept;

// What has the name of an output that is about to be written (a container,
// a blob, an index), looked at without following a link.
enum class OutputTarget {
  absent,        // nothing
  regular,       // a regular file with one link, which may be replaced
  not_regular,   // a symbolic link, device, FIFO, socket or directory
  linked,        // a regular file with other hard links
  device_name,     // a name the platform keeps for a device (Windows)
  rewritten_name,  // a name Windows stores under another: a trailing dot or space
  alias,           // another name of an existing file, such as a short name (Windows)
};
OutputTarget look_at_output(const char* path) noexcept;

// For a name look_at_output found absent: whether nothing has it after all.
// Where something can have a name unseen (a dangling link made on the Unix
// side, under Wine), the name is made and removed at once to find out.
bool name_is_free(const char* path) noexcept;

// A file without a name, open for reading and writing, that vanishes when
// closed: made in /tmp where the platform can (the directory is fixed: the
// programs read no environment). An unopened file where it cannot be made.
OpenResult create_unnamed_temporary() noexcept;

// Gives the temporary file `from` the name `to`; where `replace` is false, a
// file that has that name already is left alone and the call fails.
ErrorCode rename_into_place(const char* from, const char* to, bool replace) noexcept;

// Removes the file `path` (a temporary file left by a failure).
void remove_file(const char* path) noexcept;

// Whether something has the name `path` (not followed if a link).
bool exists(const char* path) noexcept;

// Whether `path` is a directory (followed if a link).
bool is_directory(const char* path) noexcept;

// One name in a directory, and what has it, not followed if a link.
struct DirectoryEntry {
  enum class Kind { regular, directory, link, other };
  std::string name;
  Kind kind = Kind::other;
};
// The entries of the directory `path` but "." and "..", in the order the
// system gives them; the system's code where it cannot be read.
ErrorCode list_directory(const char* path, std::vector<DirectoryEntry>& entries);

// Whether `path` is absolute: from the root (on Windows also with a drive
// or as a UNC path).
bool is_absolute(std::string_view path) noexcept;

// Whether the platform's file names ignore case (Windows), so that "a.txt"
// and "A.TXT" are one file.
bool names_ignore_case() noexcept;

// The last component of `path`: after its last "/", and on Windows also
// after its last "\" or a drive's ":".
std::string_view base_name(std::string_view path) noexcept;

// The path of `name` in `directory` ("": `name` itself, in the current one).
std::string path_in(std::string_view directory, std::string_view name);

// Makes the directory `path` the current one.
ErrorCode change_directory(const char* path) noexcept;
// What entering the directory `path` would fail with, else 0; nothing changes.
ErrorCode directory_problem(const char* path) noexcept;

// Standard input as a file of its own, for an input named "-".
OpenResult open_standard_input() noexcept;
// A copy of a caller's descriptor (a C runtime descriptor on Windows), to
// read from where it stands; the caller's stays open.
OpenResult duplicate_descriptor(int descriptor) noexcept;

// Where the next read of `file` would start (0 for what has no position).
std::uint64_t position_of(const File& file) noexcept;

// Whether standard output was closed when the process started (and is now
// the null device), and whether it is a terminal.
bool standard_output_was_closed() noexcept;
bool standard_output_is_terminal() noexcept;
bool standard_error_is_terminal() noexcept;

// Standard output as a file to copy bytes into; the caller releases it,
// never closes it.
File standard_output_file() noexcept;

// Prepares the process for the programs' contract: standard input, output
// and error are opened on the null device where they are closed, so that no
// file the program opens can take their place; a write past the file size
// limit and a write to a pipe nobody reads fail as errors instead of ending
// the process.
void prepare_process() noexcept;

// Calls `flush` (which must be async-signal-safe) when the process is asked
// to stop by an interrupt, terminate or hang-up signal (on Windows: the
// console's Ctrl+C, Ctrl+Break or close), after the temporaries handed over
// and the files made ahead are removed, then ends the process as the stop
// would have (on Windows with STATUS_CONTROL_C_EXIT). The flush's writes are
// bounded in time: a one-shot timer interrupts one that blocks; on Windows,
// where the stop is handled on a thread of its own while the others go on,
// it is waited for at most a second.
void on_stop_signal(void (*flush)() noexcept) noexcept;

// While alive, a stop handler that runs beside the program's threads (the
// Windows console handler) waits; what it reads is changed only inside one.
// Where the stop interrupts the thread itself (POSIX signals), nothing.
class StopHandlerWaits {
 public:
  StopHandlerWaits() noexcept;
  StopHandlerWaits(const StopHandlerWaits&) = delete;
  StopHandlerWaits& operator=(const StopHandlerWaits&) = delete;
  StopHandlerWaits(StopHandlerWaits&&) = delete;
  StopHandlerWaits& operator=(StopHandlerWaits&&) = delete;
  ~StopHandlerWaits();  // NOLINT(performance-trivially-destructible): it unlocks on Windows
};

// While alive, holds back the signals of on_stop_signal on this thread, so
// that what their handler reads is never seen half-changed. Never held
// across anything that can block. Where no handler was installed (a
// library call), nothing is held and no mask changes.
class StopSignalsHeld {
 public:
  StopSignalsHeld() noexcept;
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  StopSignalsHeld(StopSignalsHeld&&) = delete;
  StopSignalsHeld& operator=(StopSignalsHeld&&) = delete;
  ~StopSignalsHeld();

 private:
  bool held_ = false;
};

// Gives the stop signals back to the system's default action (those ignored
// from the start stay ignored), for a library that installs its own
// handlers where it finds the default.
void release_stop_signals() noexcept;

// What keeps `path` from being a mount point for this user, or 0: it is
// missing or not a directory, or (for a user other than the superuser) it
// is neither the user's own nor writable by them.
ErrorCode check_mount_point(const char* path) noexcept;

// Whether the absolute, resolved `path` is where something is mounted
// (a bind mount of the same file system included).
bool is_mount_point(const std::string& path) noexcept;

// `path` made absolute with its links resolved; empty, with `error` set,
// where that cannot be done.
std::string resolved_path(const char* path, ErrorCode& error);

// Writes to standard output or standard error, going on after partial
// writes; false when a write fails. To a Windows console the UTF-8 bytes
// are shown as text (NUL as a space); to a pipe or a file they go as they
// are. Once a stop signal is being handled, a write that blocks for about a
// second fails instead of waiting on.
bool write_standard_output(std::span<const std::uint8_t> bytes) noexcept;
bool write_standard_error(std::span<const std::uint8_t> bytes) noexcept;

// Whether `code` says that the reader of a pipe went away.
bool is_broken_pipe(ErrorCode code) noexcept;
// The error code of a bad descriptor (an output closed at start).
ErrorCode bad_descriptor_code() noexcept;
// The error code of a write that failed without a reason of its own.
ErrorCode write_fault_code() noexcept;

}  // namespace platform
