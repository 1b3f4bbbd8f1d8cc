#pragma once

// The inputs of a container being written, in member order: files, sized
// once and looked at again when they are copied; the bytes of a pipe, read
// when it was sized; members kept from the container being rewritten. Paths
// and names lie in one store of bytes, not in a string per input, so that
// 10^6 files cost some tens of megabytes.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source_file.hpp"

namespace vok {

struct Input {
  enum class From : std::uint8_t { file, held, kept };
  std::uint64_t at = 0;  // its path and the name given to it, in the store
  std::uint64_t size = 0;
  // A file's inode; a held input's place among the held; a kept member's
  // offset in its container.
  std::uint64_t where = 0;
  std::uint32_t device = 0;  // a file's device, by its place among those seen
  From from = From::file;
};

class Inputs {
 public:
  // Appends an input of `path` named `name` (empty: by its base name).
  Input& add(std::string_view path, std::string_view name);
  // Appends a member kept from `container` (named in messages as `path`).
  Input& keep(std::string_view name, std::uint64_t offset, std::uint64_t size);
  void keep_from(common::SourceFile& container, std::string path) {
    container_ = &container;
    container_path_ = std::move(path);
  }

  // Gives the input a new name.
  void rename(Input& input, std::string_view name);

  [[nodiscard]] const char* path(const Input& input) const noexcept;
  // Its member name: the one given, else its path's base name.
  [[nodiscard]] std::string_view name(const Input& input) const noexcept;
  // What messages call it: its path, or "C: NAME" for a kept member.
  [[nodiscard]] std::string who(const Input& input) const;

  void set_identity(Input& input, std::pair<std::uint64_t, std::uint64_t> identity);
  [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> identity(const Input& input) const noexcept;
  void hold(Input& input, std::unique_ptr<common::SourceFile> bytes);
  // Where its bytes are read from: the held bytes or the kept container;
  // null for a file, which is opened again.
  [[nodiscard]] common::SourceFile* source_of(const Input& input) const noexcept;

  std::deque<Input>& items() noexcept { return items_; }
  [[nodiscard]] const std::deque<Input>& items() const noexcept { return items_; }

 private:
  // Stores `path` NUL `name` NUL; where it lies: chunk index and offset.
  std::uint64_t store(std::string_view path, std::string_view name);
  [[nodiscard]] const char* stored(std::uint64_t at) const noexcept;

  // The store, in chunks that never move once made: a chunk is not grown
  // by copying, and no entry spans two.
  std::vector<std::unique_ptr<char[]>> chunks_;  // NOLINT(*-avoid-c-arrays)
  std::size_t chunk_used_ = 0;
  std::size_t chunk_size_ = 0;
  std::deque<Input> items_;
  std::vector<std::uint64_t> devices_;
  std::vector<std::unique_ptr<common::SourceFile>> held_;
  common::SourceFile* container_ = nullptr;
  std::string container_path_;
};

}  // namespace vok
