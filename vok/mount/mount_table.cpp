/*
 * Holds the files of a mount as one sorted array over a shared block of names, and serves reads
 * from their sources. Filling has a fixed order: a source, then its files, and finish once at the
 * end, since lookup by name is a binary search over the order that finish leaves. A read maps the
 * file's range onto its source after checking that the source's open file still matches the stamp
 * noted when it was added. The changed flag of a source is the state that concurrent reads share
 * and write.
 */
#include "mount_table.hpp"

#include "escape.hpp"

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

std::uint32_t MountTable::add_source(std::unique_ptr<MountSource> source, const SourceTimes& times,
                                     std::string_view path) {
  if (sources_.size() >= kMostSources) throw std::bad_alloc();
  auto watched = std::make_unique<Watched>();
  // A source held in memory, or one whose stamp cannot be taken, stays unstamped, and its reads
  // then go ahead without a comparison.
  if (const platform::File* open = source->file()) watched->stamped = platform::stamp_of(*open, watched->stamp);
  watched->source = std::move(source);
  // Built here, so that the noexcept read path that writes it has nothing to allocate.
  watched->changed_line = "vok: " + escaped(path) +
                          ": changed since it was mounted (size, modification or change time): "
                          "its files now fail to read\n";
  sources_.push_back(std::move(watched));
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
  // Needs a source added before: with none, the subtraction wraps.
  const auto source = static_cast<std::uint32_t>(sources_.size() - 1);
  // The source takes the upper 24 bits and the name's size the lower 8: source 3 with a name of 10
  // bytes gives 3 << 8 | 10 = 778. The limits on both keep them from running into each other.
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
    // Skips all but the last of a run of equal names: of a, a, b the second a moves to 0 and b to
    // 1, and kept ends at 2. kept never passes at, so no entry is overwritten before it is looked
    // at.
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
  // The search gives the first name not less than the one sought, which may be a different name,
  // so equality is still to be checked.
  if (found == files_.end() || this->name(static_cast<std::size_t>(found - files_.begin())) != name) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - files_.begin());
}

std::optional<std::size_t> MountTable::read(std::size_t index, std::uint64_t offset,
                                            std::span<std::uint8_t> into) const noexcept {
  const File& read_from = files_[index];
  // Checked first, so that the subtraction below cannot wrap. With size 100, offset 90 and room
  // for 64 bytes, count is 10.
  if (offset >= read_from.size) return 0;
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), read_from.size - offset));
  const Watched& watched = *sources_[read_from.source()];
  if (!unchanged(watched) || !watched.source->read(read_from.offset + offset, into.first(count))) {
    return std::nullopt;
  }
  return count;
}

// One look at the open file for every read: a container rewritten in place
// must never be served at the offsets of the one walked.
bool MountTable::unchanged(const Watched& watched) const noexcept {
  // Once set, the flag stays set: the source's reads keep failing even if a later stamp would
  // match again.
  if (watched.changed.load(std::memory_order_relaxed)) return false;
  if (!watched.stamped) return true;
  // A stamp that cannot be taken now counts as a change.
  platform::FileStamp now;
  const platform::FileStamp& was = watched.stamp;
  // The last name's removal (a rename over it) moves the change time and
  // nothing else: the open file still holds the bytes walked.
  if (platform::stamp_of(*watched.source->file(), now) && now.size == was.size &&
      now.modified_seconds == was.modified_seconds &&
      now.modified_nanoseconds == was.modified_nanoseconds &&
      (now.links == 0 || (now.changed_seconds == was.changed_seconds &&
                          now.changed_nanoseconds == was.changed_nanoseconds))) {
    return true;
  }
  // exchange returns the old value, so of several threads that find the change at once only one
  // writes the line. It stands before say_changes_ so that the flag is set even when nothing is to
  // be said.
  if (!watched.changed.exchange(true) && say_changes_) {
    (void)platform::write_standard_error(std::span(
        reinterpret_cast<const std::uint8_t*>(watched.changed_line.data()),  // NOLINT(*-reinterpret-cast)
        watched.changed_line.size()));
  }
  return false;
}

}  // namespace vok
