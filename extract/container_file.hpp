#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "container_walker.hpp"
#include "slot_source.hpp"
#include "source_file.hpp"

namespace tarvok {

// An open container: its directory is read in blocks as the walker asks for
// slots, and its members are copied from it file to file. Every failure to
// read it raises ContainerReadError ("P: " and the system's text); no memory
// raises OutOfMemoryError.
class ContainerFile final : public SlotSource {
 public:
  explicit ContainerFile(const char* path);
  // Standard input, named `shown_as` in messages.
  static ContainerFile standard_input(std::string shown_as);
  // A descriptor the caller keeps open (read from where it stands, through
  // a copy of it), named `shown_as` in messages.
  static ContainerFile from_descriptor(int descriptor, std::string shown_as);

  [[nodiscard]] std::uint64_t size() const noexcept override { return source_.size(); }
  std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t count) override;

  // Fills `into` with the bytes at `offset` (within the size).
  void read(std::uint64_t offset, std::span<std::uint8_t> into);

  // Appends the member's bytes to `to`; a failing write raises WriteError.
  void copy_member(const MemberRange& range, platform::File& to);
  // Raises what a failed copy of a member raises.
  [[noreturn]] void raise(const platform::CopyResult& failed) const;

  // What the bytes are read from, for copies made elsewhere.
  [[nodiscard]] common::SourceFile& source() noexcept { return source_; }

  // The open file while its bytes are read from it, else null.
  [[nodiscard]] const platform::File* file() const noexcept { return source_.file(); }

  // Keeps only what is still to be read, the rest of the directory and the
  // data from `data_from` on, and closes the file, so that a member may take
  // the container's name. False where that is too much to keep.
  bool keep_rest(common::SourceFile::Range directory, std::uint64_t data_from);

  void close();
  // What messages call it.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  ContainerFile(std::string path, common::SourceFile::Opened opened);
  [[noreturn]] void fail(platform::ErrorCode code) const;

  std::string path_;
  common::SourceFile source_;
  // The block of the directory last read, made on first use.
  std::unique_ptr<std::uint8_t[]> block_;  // NOLINT(*-avoid-c-arrays)
  std::uint64_t block_offset_ = 0;
  std::size_t block_size_ = 0;
  std::size_t read_size_ = 0;  // how much the last read asked for
};

}  // namespace tarvok
