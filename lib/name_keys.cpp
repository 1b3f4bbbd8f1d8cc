/*
 * Finds repeated names by sorting, so that equal ones become neighbours, and records for each slot
 * the neighbour before it. Names are added in slot order, settle runs once, and the lookups then
 * just index two vectors. Before settle those vectors are empty and a lookup gives nothing.
 */
#include "name_keys.hpp"

#include <algorithm>
#include <utility>

namespace vok {

namespace {

template <typename Key>
bool by_name_then_slot(const Key& a, const Key& b) noexcept {
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  // The slot breaks ties, so equal names lie in slot order and the neighbour before is the last
  // earlier slot.
  return a.slot < b.slot;
}

template <typename Key>
bool equal_names(const Key& a, const Key& b) noexcept {
  return a.high == b.high && a.low == b.low;
}

// The bytes of `name` (up to 13), big-endian, as the two halves of a key.
std::pair<std::uint64_t, std::uint64_t> halves(std::string_view name) noexcept {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // Missing bytes count as zero and those past the 13th are ignored: "AB" gives high
  // 0x4142000000000000 and low 0.
  for (std::size_t i = 0; i < 13; ++i) {
    const std::uint64_t byte = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0U;
    if (i < 8) {
      high = (high << 8U) | byte;
    } else {
      low = (low << 8U) | byte;
    }
  }
  return {high, low};
}

// ASCII letters a to z as A to Z, in every byte of `value`.
std::uint64_t folded(std::uint64_t value) noexcept {
  std::uint64_t out = 0;
  for (unsigned shift = 0; shift < 64; shift += 8) {
    auto byte = static_cast<std::uint8_t>(value >> shift);
    if (byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
    out |= std::uint64_t{byte} << shift;
  }
  return out;
}

}  // namespace

void NameKeys::add(std::string_view name) {
  const auto [high, low] = halves(name);
  keys_.push_back({high, low, static_cast<std::uint32_t>(keys_.size())});
}

void NameKeys::settle() {
  const auto earlier = [this](std::vector<std::uint32_t>& out) {
    std::sort(keys_.begin(), keys_.end(), by_name_then_slot<Key>);
    out.assign(keys_.size(), kNone);
    for (std::size_t i = 1; i < keys_.size(); ++i) {
      // With one name at slots 0, 3 and 7, slot 3 gets 0, slot 7 gets 3, and slot 0 keeps kNone.
      if (equal_names(keys_[i], keys_[i - 1])) out[keys_[i].slot] = keys_[i - 1].slot;
    }
  };
  earlier(same_name_);
  bool changed = false;
  // Folds the keys in place, which is why the exact names are worked out first. Folding can change
  // the order, so the second pass sorts again.
  for (Key& key : keys_) {
    const Key was = key;
    key.high = folded(key.high);
    key.low = folded(key.low);
    changed = changed || !equal_names(key, was);
  }
  // With no lower-case letter anywhere, folding finds what the names did.
  if (changed) {
    earlier(same_folded_);
  } else {
    same_folded_ = same_name_;
  }
  // The lookups need no keys. An add after this would number slots from 0 again.
  keys_ = {};
}

std::optional<std::uint64_t> NameKeys::same_name(std::uint64_t slot) const noexcept {
  if (slot >= same_name_.size()) return std::nullopt;
  const std::uint32_t earlier = same_name_[static_cast<std::size_t>(slot)];
  if (earlier == kNone) return std::nullopt;
  return earlier;
}

std::optional<std::uint64_t> NameKeys::same_folded(std::uint64_t slot) const noexcept {
  if (slot >= same_folded_.size()) return std::nullopt;
  const std::uint32_t earlier = same_folded_[static_cast<std::size_t>(slot)];
  if (earlier == kNone) return std::nullopt;
  return earlier;
}

}  // namespace vok
