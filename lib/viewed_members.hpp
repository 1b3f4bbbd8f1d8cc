#pragma once

// The members that tarvok leaves files of, by name, in the order their
// names first appear: a later member of a name replaces an earlier one
// (names compared as the platform compares them). Each name costs 24 bytes
// and a 4-byte place in an open-addressed table, not a string and a map
// node, so that a container of 10^6 members is held in about 40 MiB.

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>

#include "container_walker.hpp"
#include "name_places.hpp"
#include "tarvok_view.hpp"

namespace vok {

class ViewedMembers {
 public:
  struct Member {
    std::string_view name;  // as its first member of that name has it
    bool extracted = false;
    tarvok::MemberRange range;  // length 0 for a member whose file tarvok leaves empty
  };

  // Takes the member `name` as the tarvok view saw it.
  void add(std::string_view name, const TarvokView::Member& member);

  [[nodiscard]] std::size_t size() const noexcept { return kept_.size(); }
  [[nodiscard]] Member operator[](std::size_t index) const noexcept;
  [[nodiscard]] std::uint64_t total_length() const noexcept { return total_length_; }

 private:
  // A name (NUL-padded: names hold no NUL) and where tarvok's file of it
  // comes from. Members lie in the data area, whose offsets have 32 bits.
  struct Kept {
    NamePlaces::Key name{};
    bool extracted = false;
    std::uint32_t start = 0;  // from the start of the data area
    std::uint32_t length = 0;
  };
  std::deque<Kept> kept_;  // a deque: no copy of the whole as it grows
  NamePlaces places_;
  std::uint64_t total_length_ = 0;
};

}  // namespace vok
