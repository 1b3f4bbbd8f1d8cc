/*
 * Walks a directory tree with an explicit stack and reports what it finds to the caller's visitor.
 * Each entry carries two parallel names, the path used for listing and the given one, both
 * extended by the same entry name at each level. A directory that can't be listed is reported and
 * the walk goes on.
 */
#include "tree_walk.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace vok {

namespace {

// An empty directory yields the bare name, not "/name"; "a/" and "a" both give "a/b" for "b".
std::string joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  return last == '/' || (platform::names_ignore_case() && last == '\\') ? directory + name
                                                                        : directory + "/" + name;
}

struct Pending {
  std::string path;
  std::string given;
  platform::DirectoryEntry::Kind kind;
};

}  // namespace

void walk_tree(const std::string& path, const std::string& given, const TreeVisitor& visitor) {
  // Entries still to visit, the next one last: depth first without recursion,
  // however deep the tree.
  std::vector<Pending> pending{{path, given, platform::DirectoryEntry::Kind::directory}};
  std::vector<platform::DirectoryEntry> entries;
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    using Kind = platform::DirectoryEntry::Kind;
    switch (next.kind) {
      case Kind::regular:
        visitor.file(std::move(next.path), std::move(next.given));
        break;
      case Kind::link:
        visitor.skipped(next.path, "a symbolic link, not followed; skipped");
        break;
      case Kind::other:
        visitor.skipped(next.path, "not a regular file; skipped");
        break;
      case Kind::directory: {
        // One buffer serves every directory, so the previous listing must go first.
        entries.clear();
        if (const platform::ErrorCode error = platform::list_directory(next.path.c_str(), entries);
            error != 0) {
          visitor.failed(next.path, error);
          break;
        }
        // Descending, because the stack is popped from the back: a, b, c are pushed as c, b, a and
        // visited as a, b, c.
        std::ranges::sort(entries, std::ranges::greater{}, &platform::DirectoryEntry::name);
        std::ranges::transform(entries, std::back_inserter(pending), [&next](const platform::DirectoryEntry& entry) {
          return Pending{joined(next.path, entry.name), joined(next.given, entry.name), entry.kind};
        });
        break;
      }
    }
  }
}

}  // namespace vok
