#pragma once

// What a mount shows: one directory of read-only files, each a byte range
// of a source (a container or a blob) that stays open while mounted. Names
// are kept once, in one block, sorted for lookup; a later file of a name
// hides an earlier one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace vok {

// Where the bytes of mounted files come from, read at offsets from any
// thread. False when the bytes cannot be read in full (a read failure, or
// the source now ends before them).
class MountSource {
 public:
  MountSource() = default;
  MountSource(const MountSource&) = delete;
  MountSource& operator=(const MountSource&) = delete;
  MountSource(MountSource&&) = delete;
  MountSource& operator=(MountSource&&) = delete;
  virtual ~MountSource() = default;
  [[nodiscard]] virtual bool read(std::uint64_t offset, std::span<std::uint8_t> into) noexcept = 0;
  // The open file the bytes are read from, or null where they are held in
  // memory.
  [[nodiscard]] virtual const platform::File* file() const noexcept = 0;
};

class MountTable {
 public:
  // What a source's files take from it: permission bits (only the read
  // bits are shown) and modification time.
  struct SourceTimes {
    std::uint32_t permissions = 0;
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    // Those of an open source file; a source held in memory (read from a
    // pipe) has none of its own and reads as 0444 from the epoch.
    static SourceTimes of(const platform::File* file) noexcept;
  };
  // 24 bytes a file: what 10^6 members cost beside their names.
  struct File {
    std::uint64_t offset = 0;  // in its source
    std::uint64_t size = 0;
    std::uint32_t source_and_name_size = 0;  // the source << 8, the name's size
    std::uint32_t name_at = 0;               // in the block of names
    [[nodiscard]] std::uint32_t source() const noexcept { return source_and_name_size >> 8; }
    [[nodiscard]] std::uint32_t name_size() const noexcept { return source_and_name_size & 0xFF; }
  };
  // A name is a file name (at most 255 bytes), the sources at most this
  // many, and all names together under 4 GiB (else std::bad_alloc).
  static constexpr std::size_t kMostSources = std::size_t{1} << 24;

  // Adds a source, shown as `path`; its files are added after it. What it
  // is now is noted: once its open file has changed (size, modification or
  // change time), every read of its files fails, and with `say_changes`
  // one line says so on standard error.
  std::uint32_t add_source(std::unique_ptr<MountSource> source, const SourceTimes& times,
                           std::string_view path);
  void say_changes(bool say) noexcept { say_changes_ = say; }
  // Adds a file of the last source added; it hides any file added before
  // under the same name. A name over 255 bytes is left out: no file
  // system takes it.
  void add_file(std::string_view name, std::uint64_t offset, std::uint64_t size);
  // Sorts the names and drops the hidden files (their names stay in the
  // block, which is never copied); called once, after the last file.
  void finish();

  [[nodiscard]] std::size_t size() const noexcept { return files_.size(); }
  [[nodiscard]] const File& file(std::size_t index) const noexcept { return files_[index]; }
  [[nodiscard]] std::string_view name(std::size_t index) const noexcept;
  [[nodiscard]] const SourceTimes& times_of(const File& file) const noexcept {
    return times_[file.source()];
  }
  // The newest time of any source, for the directory itself.
  [[nodiscard]] const SourceTimes& newest() const noexcept { return newest_; }
  // The index of the file of that name.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const noexcept;

  // Reads up to `into.size()` bytes of file `index` from `offset` on;
  // the count (0 past its end), or nothing when its source fails or has
  // changed since it was added.
  [[nodiscard]] std::optional<std::size_t> read(std::size_t index, std::uint64_t offset,
                                                std::span<std::uint8_t> into) const noexcept;

 private:
  struct Watched {
    std::unique_ptr<MountSource> source;
    bool stamped = false;
    platform::FileStamp stamp;
    std::string changed_line;  // what is said once it has changed
    mutable std::atomic<bool> changed = false;
  };
  [[nodiscard]] bool unchanged(const Watched& watched) const noexcept;

  std::vector<std::unique_ptr<Watched>> sources_;
  bool say_changes_ = false;
  std::vector<SourceTimes> times_;
  SourceTimes newest_;
  std::vector<File> files_;
  std::string names_;
};

}  // namespace vok
