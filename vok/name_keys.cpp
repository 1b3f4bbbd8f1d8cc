/*
 * Finds for each name the nearest earlier one equal to it, once by exact bytes and once with ASCII
 * letters folded to upper case. All names are added first; settle then sorts them and fills both
 * tables, which the lookups read by slot, the order of adding.
 */
#include "name_keys.hpp"

#include <algorithm>

namespace vok {

namespace {

template <typename Key>
bool by_name_then_slot(const Key& a, const Key& b) noexcept {
  return a.name != b.name ? a.name < b.name : a.slot < b.slot;
}

}  // namespace

void NameKeys::add(std::string_view name) {
  Key key;
  // Bytes past the key's width are not copied and take no part in comparing.
  std::copy_n(name.begin(), std::min(name.size(), key.name.size()), key.name.begin());
  key.slot = static_cast<std::uint32_t>(keys_.size());
  keys_.push_back(key);
}

void NameKeys::settle() {
  const auto earlier = [this](std::vector<std::uint32_t>& out) {
    std::sort(keys_.begin(), keys_.end(), by_name_then_slot<Key>);
    out.assign(keys_.size(), kNone);
    for (std::size_t i = 1; i < keys_.size(); ++i) {
      // Equal names lie in slot order, so slots 1, 4 and 7 give out[4] = 1 and out[7] = 4, while
      // slot 1 keeps kNone.
      if (keys_[i].name == keys_[i - 1].name) out[keys_[i].slot] = keys_[i - 1].slot;
    }
  };
  earlier(same_name_);
  // Folding overwrites the names, so the exact pass has to come before it.
  for (Key& key : keys_) {
    std::ranges::transform(key.name, key.name.begin(), [](std::uint8_t c) {
      return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
    });
  }
  earlier(same_folded_);
  keys_ = {};
}

std::optional<std::uint64_t> NameKeys::same_name(std::uint64_t slot) const noexcept {
  if (slot >= same_name_.size() || same_name_[slot] == kNone) return std::nullopt;
  return same_name_[slot];
}

std::optional<std::uint64_t> NameKeys::same_folded(std::uint64_t slot) const noexcept {
  if (slot >= same_folded_.size() || same_folded_[slot] == kNone) return std::nullopt;
  return same_folded_[slot];
}

}  // namespace vok
