/*
 * Gathers the files of a mount as fixed-size entries, each pointing into a shared block of names
 * and at a byte range of a source. Sources and files are added first; finish then sorts the
 * entries and drops the hidden ones, which the binary search in find relies on. The index it finds
 * leads read to the source, where the file's own start is added to the offset asked for.
 */
#include "mount_table.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <tuple>
#include <utility>

namespace vok {

MountTable::SourceTimes MountTable::SourceTimes::of(const platform::File* file) noexcept {
  if (file == nullptr) return {0444, 0, 0};
  const platform::FileSize info = platform::size_of(*file);
  return {info.permissions, info.modified_seconds, info.modified_nanoseconds};
}

std::uint32_t MountTable::add_source(std::unique_ptr<MountSource> source, const SourceTimes& times) {
  // An entry has 24 bits for its source, so an index past this limit would lose its upper bits.
  if (sources_.size() >= kMostSources) throw std::bad_alloc();
  sources_.push_back(std::move(source));
  // Kept in step with sources_, as times_of uses a file's source index here too.
  times_.push_back(times);
  if (std::tie(times.modified_seconds, times.modified_nanoseconds) >
      std::tie(newest_.modified_seconds, newest_.modified_nanoseconds)) {
    newest_ = times;
  }
  return static_cast<std::uint32_t>(sources_.size() - 1);
}

void MountTable::add_file(std::string_view name, std::uint64_t offset, std::uint64_t size) {
  if (name.size() > 0xFF) return;
  if (names_.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const auto source = static_cast<std::uint32_t>(sources_.size() - 1);
  // The name starts where the block ends now, so the entry has to be made before the name is
  // appended.
  files_.push_back({offset, size, source << 8 | static_cast<std::uint32_t>(name.size()),
                    static_cast<std::uint32_t>(names_.size())});
  names_ += name;
}

std::string_view MountTable::name(std::size_t index) const noexcept {
  const File& named = files_[index];
  return std::string_view(names_).substr(named.name_at, named.name_size());
}

void MountTable::finish() {
  const auto name_of = [this](const File& file) {
    return std::string_view(names_).substr(file.name_at, file.name_size());
  };
  // Names were added in order, so that of the files of one name the last
  // added, which is shown, has the highest name_at.
  std::ranges::sort(files_, [&name_of](const File& left, const File& right) {
    const std::string_view a = name_of(left);
    const std::string_view b = name_of(right);
    return a != b ? a < b : left.name_at < right.name_at;
  });
  std::size_t kept = 0;
  for (std::size_t at = 0; at < files_.size(); ++at) {
    // Equal names are neighbours after the sort, and only the last of them is kept: entries x, x,
    // x leave the third alone, moved to 0.
    if (at + 1 < files_.size() && name_of(files_[at]) == name_of(files_[at + 1])) continue;
    files_[kept++] = files_[at];
  }
  files_.resize(kept);
}

std::optional<std::size_t> MountTable::find(std::string_view name) const noexcept {
  const auto found = std::ranges::lower_bound(
      files_, name, {}, [this](const File& file) {
        return std::string_view(names_).substr(file.name_at, file.name_size());
      });
  // The search may stop at a later name, or at the end when every name is smaller; both mean there
  // is no such file.
  if (found == files_.end() || this->name(static_cast<std::size_t>(found - files_.begin())) != name) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - files_.begin());
}

std::optional<std::size_t> MountTable::read(std::size_t index, std::uint64_t offset,
                                            std::span<std::uint8_t> into) const noexcept {
  const File& read_from = files_[index];
  if (offset >= read_from.size) return 0;
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), read_from.size - offset));
  // For a file that starts at 4096 in its source, offset 10 reads from 4106; count keeps the read
  // from running into the bytes after the file.
  if (!sources_[read_from.source()]->read(read_from.offset + offset, into.first(count))) {
    return std::nullopt;
  }
  return count;
}

}  // namespace vok
