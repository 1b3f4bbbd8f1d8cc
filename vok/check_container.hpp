#pragma once

#include <string>

#include "context.hpp"

namespace vok {

// Checks the container `path` as vok check does, writing each finding to
// the data output (as JSON lines with `json`); with `first_error`, nothing
// is written and the first error is kept there, as its text line. The
// status it earns: 1 for an error (or a note, with `strict`) or a container
// that cannot be read, which is said.
int check_container(const char* path, bool json, bool strict, Context& context,
                    std::string* first_error);

}  // namespace vok
