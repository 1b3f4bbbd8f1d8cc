#pragma once

// A directory walked as tar walks one: depth first, the names of each
// directory in bytewise order, so that the same tree always gives the same
// order; links are never followed.

#include <functional>
#include <string>
#include <string_view>

#include "platform.hpp"

namespace vok {

struct TreeVisitor {
  // A regular file: its path, and the path as given (the operand joined
  // with the names under it).
  std::function<void(std::string path, std::string given)> file;
  // Something that is neither a regular file nor a directory, and why it is
  // skipped.
  std::function<void(const std::string& path, std::string_view why)> skipped;
  // A directory that cannot be read.
  std::function<void(const std::string& path, platform::ErrorCode error)> failed;
};

// Walks the directory `path` (given as `given`).
void walk_tree(const std::string& path, const std::string& given, const TreeVisitor& visitor);

}  // namespace vok
