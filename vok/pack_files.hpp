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
#include "inputs.hpp"
#include "name_transform.hpp"

namespace vok {

// Appends the files to `into`, each by the path it is opened by (after
// -C) and the member name given to it (none: its base name): how many
// were refused (said already, and counted in the closing line); nothing,
// after saying why, when a list cannot be read (a usage error). Skipped
// files (links, devices, FIFOs, sockets found in a walk) are said one line
// each unless `quiet`.
std::optional<std::size_t> gather_pack_files(const ParsedArgs& args,
                                             const std::vector<NameTransform>& rules, bool quiet,
                                             Inputs& into, Context& context);

// The rules of every --transform, in order; throws TransformError.
std::vector<NameTransform> transform_rules(const ParsedArgs& args);

}  // namespace vok
