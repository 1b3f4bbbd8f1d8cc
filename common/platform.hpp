#pragma once

// The only door to the operating system. Everything the programs need from
// it is declared here; one source file per platform implements it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "byte_buffer.hpp"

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

// Opens an existing file for reading.
struct OpenResult {
  File file;
  ErrorCode error = 0;
};
OpenResult open_for_reading(const char* path) noexcept;

// The size of an open file: known for a regular file; not for a pipe or a
// device, which are read to their end. A directory is an error.
struct FileSize {
  ErrorCode error = 0;
  bool known = false;
  std::uint64_t size = 0;
};
FileSize size_of(const File& file) noexcept;

// The outcome of reading a file whole.
struct WholeFile {
  enum class Status { ok, system_error, out_of_memory };
  Status status = Status::ok;
  ErrorCode error = 0;  // with system_error
  common::ByteBuffer buffer;
};

// Reads the file at `path` whole. A regular file is read by its size, in as
// few reads as the system allows; an early end of the file is an error. Any
// other readable file (a pipe, a character device) has no size to ask for and
// is read to its end, up to `stream_limit` bytes; more is "file too large".
WholeFile read_entire_file(const char* path, std::size_t stream_limit) noexcept;

// Creates or opens `name` in the current directory for a member's bytes,
// refusing anything that is not a plain file of its own: a symbolic link
// (dangling or not), a directory, a FIFO, a socket, a device or a file with
// more than one link is left untouched. An accepted file is emptied. An
// unopened File means the creation failed or was refused.
File create_member_file(const char* name) noexcept;

// Creates `path`, or truncates it when it exists, for writing.
File create_or_truncate(const char* path) noexcept;

// Writes to standard output or standard error, going on after partial
// writes; failures are not reported.
void write_standard_output(std::span<const std::uint8_t> bytes) noexcept;
void write_standard_error(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace platform
