#pragma once

#include "container_file.hpp"
#include "container_walker.hpp"
#include "member_entry.hpp"
#include "output.hpp"
#include "platform.hpp"

namespace tarvok {

// Writes one member to its file in the current directory: the file is
// created by the rules for every output file (a new file of ours, nothing
// written through a link, names that leave the directory refused), then
// the member's bytes are copied into it (check 51 comes between, so that a
// member with bad offsets leaves its empty file). A member that takes the
// container's own name where it must be written in place first has what is
// still to be read of the container kept aside (an unnamed file, or memory
// under 16 MiB; otherwise a creation failure). The caller has refused a window that is not valid UTF-8, as
// tarvok does when it prints the window. Raises CreateError, FormatError,
// WriteError, ContainerReadError or OutOfMemoryError; `report` (where there
// is one) is flushed before a large copy. The file is made in `directory`.
//
// With `existing` keep, a name that something already has is left alone and
// false is returned; otherwise true once the member is written.
bool write_member_file(ContainerFile& container, ContainerWalker& walker,
                       const MemberEntry& entry, common::Output* report,
                       platform::Existing existing, const platform::OutputDirectory& directory);

}  // namespace tarvok
