#pragma once

// Extraction with tarvok's rules, into a chosen directory, optionally of
// some members only and without clobbering: vok extract, and the C
// interface's. Each member file is a new file of the user that replaces a
// file of the same name, never written through a link; a member that fails
// is said and the next one is still tried; a damaged directory or range or
// a container that fails to read ends it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "container_file.hpp"
#include "output.hpp"
#include "reporter.hpp"
#include "selection.hpp"

namespace vok {

struct ExtractRequest {
  const char* path = nullptr;   // the container
  // Where it is open already (the caller's, left open), else null: opened
  // from `path`, which still names it in messages.
  tarvok::ContainerFile* container = nullptr;
  // With `container`: it is closed at the end as one opened here would be
  // (a failing close fails the extraction).
  bool closes_container = false;
  Selection* selection = nullptr;  // the members to extract; null: all
  bool keep = false;  // what has a member's name stays, and fails that member
  bool skip = false;  // it stays, silently
  // A member that fails (is refused, cannot be made or written) ends the
  // container, as tarvok's rule is; else the next one is still tried.
  bool ends_at_failure = false;
  // Where the files go, relative to the current directory; "": there.
  std::string directory;
  // Flushed before a large copy, so that what was said of earlier members
  // goes out first (vok's data output); may be null.
  common::Output* flushed = nullptr;
  // Told of each file written, by its name as vok shows it (escaped).
  std::function<void(std::string_view shown)> written;
  // Called once the container is open, before anything is written: a
  // status it gives ends the extraction there.
  std::function<std::optional<int>()> opened;
};

// Extracts what `request` asks for: the status (0, or 1 after saying why).
int extract_members(const ExtractRequest& request, Reporter& context);

}  // namespace vok
