#pragma once

// The files that vok pack (and the commands that add to a container) take,
// in order: FILE operands and the paths of -T lists, each relative to the -C
// before it; a directory is walked (tree_walk.hpp) and its regular files
// taken. Each gets its member name: from --name for the next FILE, from a
// NAME<TAB>PATH line with --name-tab, from the --transform rules applied to
// the path as given where there are any, else its base name.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "context.hpp"
#include "name_transform.hpp"

namespace vok {

struct PackFile {
  std::string path;  // as opened (after -C)
  std::string name;  // the member name; empty: the base name
};

struct PackFiles {
  std::vector<PackFile> files;
  std::size_t refused = 0;  // already said: counted in the closing line
};

// Nothing, after saying why, when a list cannot be read (a usage error).
// Skipped files (links, devices, FIFOs, sockets found in a walk) are said
// one line each unless `quiet`.
std::optional<PackFiles> gather_pack_files(const ParsedArgs& args,
                                           const std::vector<NameTransform>& rules, bool quiet,
                                           Context& context);

// The rules of every --transform, in order; throws TransformError.
std::vector<NameTransform> transform_rules(const ParsedArgs& args);

}  // namespace vok
