#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "byte_buffer.hpp"
#include "platform.hpp"

namespace common {

// The most that an input without a size (a pipe, a device) may hold, since
// it is read into memory: what a 32-bit count holds.
inline constexpr std::size_t kStreamLimit = 0xFFFFFFFFU;

// The most that is kept in memory of an input whose name is about to be
// replaced, where no unnamed file can hold it.
inline constexpr std::uint64_t kKeptInMemoryLimit = std::uint64_t{16} << 20;

// An input (a container or a blob) read where it lies. A regular file stays
// open, is sized once and is read at offsets, so that its bytes can be
// copied file to file. What has no size to ask for (a pipe, a device, or a
// regular file that reports 0 bytes yet has some, as procfs files do) is
// read to its end into memory when opened.
class SourceFile {
 public:
  enum class Status { ok, system_error, out_of_memory, too_large };
  struct Opened;
  // Bytes [offset, offset + length) of the input.
  struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  // Opens `path`; a stream is read in whole, up to `stream_limit` bytes.
  static Opened open(const char* path, std::size_t stream_limit) noexcept;
  // The same over a file already open for reading, from where it stands.
  static Opened from(platform::File file, std::size_t stream_limit) noexcept;

  SourceFile() noexcept = default;

  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  // Which file it is, as platform::size_of told when it was opened.
  [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> identity() const noexcept {
    return {device_, inode_};
  }

  // Fills `into` with the bytes at `offset`, which the caller keeps within
  // the size (and, once only some ranges are kept, within one of them). An
  // early end is end_of_file_code().
  [[nodiscard]] platform::ErrorCode read(std::uint64_t offset,
                                         std::span<std::uint8_t> into) noexcept;

  // How many bytes from `offset` on one read may take.
  [[nodiscard]] std::uint64_t readable_from(std::uint64_t offset) const noexcept;

  // Appends the `length` bytes at `offset` to `to`.
  platform::CopyResult copy_to(platform::File& to, std::uint64_t offset,
                               std::uint64_t length) noexcept;

  // The bytes, when the input is held in memory; else empty.
  [[nodiscard]] std::span<const std::uint8_t> in_memory() const noexcept {
    return in_memory_ ? memory_.bytes() : std::span<const std::uint8_t>();
  }

  // The open file, while the bytes are still read from it.
  [[nodiscard]] const platform::File* file() const noexcept {
    return in_memory_ ? nullptr : &file_;
  }

  // Keeps only `ranges` (at most two, within the size; what is still to be
  // read) and closes the file, so that its name may be replaced while the
  // input is still used. They go to an unnamed temporary file, or where
  // none can be made, into memory if they are under kKeptInMemoryLimit;
  // otherwise too_large, and the input stays as it was. The size and the
  // offsets stay those of the input.
  Status keep_only(std::span<const Range> ranges, platform::ErrorCode& error) noexcept;

  // Closes the file; the system's code when that fails, else 0.
  platform::ErrorCode close() noexcept;

 private:
  // What `open` and `from` share: a file this process just opened
  // (`opened_here`) stands at its start; one handed over may stand past it.
  static Opened made(platform::File file, std::size_t stream_limit, bool opened_here) noexcept;
  // A kept range and where its bytes are now, in kept_file_ or memory_.
  struct Kept {
    Range range;
    std::uint64_t at = 0;
  };
  [[nodiscard]] const Kept* kept_holding(std::uint64_t offset, std::uint64_t length) const noexcept;
  platform::ErrorCode copy_kept(std::span<const Range> ranges, platform::File& to) noexcept;

  platform::File file_;
  std::uint64_t base_ = 0;  // where offset 0 lies in file_
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint64_t size_ = 0;
  bool in_memory_ = false;  // the whole input, in memory_
  ByteBuffer memory_;
  std::array<Kept, 2> kept_{};
  std::size_t kept_count_ = 0;  // only these ranges are left: in kept_file_, else memory_
  platform::File kept_file_;
};

struct SourceFile::Opened {
  Status status = Status::ok;
  platform::ErrorCode error = 0;  // with system_error
  SourceFile source;
};

}  // namespace common
