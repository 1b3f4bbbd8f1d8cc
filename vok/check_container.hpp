#pragma once

#include <string>

#include "context.hpp"

namespace vok {

struct CheckOptions {
  bool json = false;     // findings as JSON lines
  bool strict = false;   // notes count as errors
  bool verbose = false;  // each member named as it is checked
  bool quiet = false;    // notes not written (they still count with strict)
  // Where set, nothing is written: the first error is kept there, as its
  // text line.
  std::string* first_error = nullptr;
};

// Checks the container `path` as vok check does, writing each finding to
// the data output. The status it earns: 1 for an error (or a note, with
// `strict`) or a container that cannot be read, which is said.
int check_container(const char* path, const CheckOptions& options, Context& context);

}  // namespace vok
