#pragma once

// The tarvok view: what `tarvok C...` leaves when run in an empty
// directory, told member by member as one walk of each container goes by.
// A later member of a name replaces an earlier one (names compared as the
// platform compares them); a failure ends its container as tarvok's does:
// a member that fails check 51 leaves its empty file, a name window that is
// not valid UTF-8 or a refused name leaves no file for that member, and the
// later members of that container are not extracted.

#include <cstdint>
#include <string>
#include <string_view>

#include "container_walker.hpp"
#include "member_entry.hpp"

namespace vok {

class TarvokView {
 public:
  enum class Fate {
    written,        // tarvok writes the member's bytes, `range`
    empty,          // its file is left empty (check 51), and the container ends
    not_extracted,  // no file: the container ended at or before this member
  };
  struct Member {
    Fate fate = Fate::written;
    tarvok::MemberRange range;
  };

  // What tarvok makes of the member at `slot` of the container being
  // walked (each member in turn, from slot 0 on).
  Member take(const tarvok::MemberEntry& entry, std::uint64_t slot,
              const tarvok::ContainerWalker& walker);

  // Where the container ended, once it has: "check 51 at slot 3", "a
  // refused name at slot 3", "a name window that is not valid UTF-8 at
  // slot 3".
  [[nodiscard]] bool ended() const noexcept { return !end_.empty(); }
  [[nodiscard]] const std::string& end() const noexcept { return end_; }

  // The key under which a member's file stands: its name, case-folded
  // where the platform's names ignore case.
  static std::string key_of(std::string_view name);

 private:
  std::string end_;
};

}  // namespace vok
