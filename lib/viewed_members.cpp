/*
 * Folds the members of a container into one record per name, keeping the last extracted one and a
 * running total of lengths. The places_ table stores only positions in kept_ and rebuilds keys
 * from there through the callback.
 */
#include "viewed_members.hpp"

#include <algorithm>

#include "platform.hpp"

namespace vok {

void ViewedMembers::add(std::string_view name, const TarvokView::Member& member) {
  const bool fold = platform::names_ignore_case();
  const auto next = static_cast<std::uint32_t>(kept_.size());
  const std::uint32_t place =
      places_.place_of(NamePlaces::key_of(name, fold), next, [this, fold](std::uint32_t at) {
        return NamePlaces::key_of(std::string_view(kept_[at].name.data(), kept_[at].name.size()), fold);
      });
  // Getting `next` back means the name is new. It is stored unfolded, so the first spelling is the
  // one shown.
  if (place == next) kept_.push_back({NamePlaces::key_of(name, false), false, 0, 0});
  Kept& kept = kept_[place];
  if (member.fate == TarvokView::Fate::not_extracted) return;
  // The replaced file's length comes off first: 10 bytes replaced by 4 leave 4 in the total.
  total_length_ -= kept.length;
  kept.extracted = true;
  kept.start = 0;
  kept.length = 0;
  if (member.fate == TarvokView::Fate::written && member.range.length != 0) {
    kept.start = static_cast<std::uint32_t>(member.range.offset - tarvok::ContainerWalker::kDataAreaStart);
    kept.length = static_cast<std::uint32_t>(member.range.length);
  }
  total_length_ += kept.length;
}

ViewedMembers::Member ViewedMembers::operator[](std::size_t index) const noexcept {
  const Kept& kept = kept_[index];
  const auto length = static_cast<std::size_t>(std::ranges::find(kept.name, '\0') - kept.name.begin());
  return {std::string_view(kept.name.data(), length), kept.extracted,
          {tarvok::ContainerWalker::kDataAreaStart + kept.start, kept.length}};
}

}  // namespace vok
