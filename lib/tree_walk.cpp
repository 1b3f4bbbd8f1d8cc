#include "tree_walk.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vok {

namespace {

std::string joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  return last == '/' || (platform::names_ignore_case() && last == '\\') ? directory + name
                                                                        : directory + "/" + name;
}

// A directory being walked: its entries, sorted, and the next to visit.
struct Frame {
  std::string path;
  std::string given;
  std::vector<platform::DirectoryEntry> entries;
  std::size_t next = 0;
};

}  // namespace

void walk_tree(const std::string& path, const std::string& given, const TreeVisitor& visitor) {
  // The directories open on the way down, the innermost last: depth first
  // without recursion, however deep the tree, holding the names of those
  // directories only (not a path per entry).
  std::vector<Frame> frames;
  const auto enter = [&](std::string directory, std::string as_given) {
    std::vector<platform::DirectoryEntry> entries;
    if (const platform::ErrorCode error = platform::list_directory(directory.c_str(), entries); error != 0) {
      visitor.failed(directory, error);
      return;
    }
    std::ranges::sort(entries, std::ranges::less{}, &platform::DirectoryEntry::name);
    frames.push_back({std::move(directory), std::move(as_given), std::move(entries), 0});
  };
  enter(path, given);
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.entries.size()) {
      frames.pop_back();
      continue;
    }
    const platform::DirectoryEntry& entry = frame.entries[frame.next++];
    std::string entry_path = joined(frame.path, entry.name);
    std::string entry_given = joined(frame.given, entry.name);
    using Kind = platform::DirectoryEntry::Kind;
    switch (entry.kind) {
      case Kind::regular:
        visitor.file(std::move(entry_path), std::move(entry_given));
        break;
      case Kind::link:
        visitor.skipped(entry_path, "a symbolic link, not followed; skipped");
        break;
      case Kind::other:
        visitor.skipped(entry_path, "not a regular file; skipped");
        break;
      case Kind::directory:
        enter(std::move(entry_path), std::move(entry_given));  // `frame` may move: not used after
        break;
    }
  }
}

}  // namespace vok
