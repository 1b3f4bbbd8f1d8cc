#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "container_file.hpp"
#include "container_walker.hpp"
#include "copy_ahead.hpp"
#include "member_entry.hpp"
#include "member_name.hpp"
#include "utf8.hpp"

namespace tarvok {

// Members of one container copied ahead by other threads, with what the
// receiver keeps of each (`Entry`).
template <typename Entry>
class MembersInFlight : public common::CopiesInFlight<Entry> {
 public:
  // Hands the member to the copying threads where they can write it as one
  // thread would: a valid window and range, an acceptable name that no
  // member in flight has. False where it is for the walking thread, in its
  // turn, once every earlier member is over.
  bool hand_out(const MemberEntry& entry, Entry kept) {
    const std::optional<MemberRange> range = walker_.range_of(entry);
    if (!range || !this->goes_ahead(range->length)) return false;
    if (common::valid_utf8_prefix(entry.window) != entry.window.size()) return false;
    const std::string_view name = member_file_name(entry.window);
    if (!is_acceptable_name(name)) return false;
    return common::CopiesInFlight<Entry>::hand_out(name, container_.source(), range->offset,
                                                   range->length, std::move(kept));
  }

 protected:
  // Files are made in `directory`, which outlives it.
  MembersInFlight(ContainerFile& container, ContainerWalker& walker,
                  const platform::OutputDirectory& directory)
      : common::CopiesInFlight<Entry>(directory), container_(container), walker_(walker) {}
  ~MembersInFlight() = default;

  ContainerFile& container_;   // NOLINT(*-non-private-member-variables-in-classes)
  ContainerWalker& walker_;    // NOLINT(*-non-private-member-variables-in-classes)
};

}  // namespace tarvok
