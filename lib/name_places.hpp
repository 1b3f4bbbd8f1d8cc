#pragma once

// Names and the places (indexes) where each was first seen, in an
// open-addressed table of 4 bytes a place: a name's key is not stored but
// made again from its place, so that 10^6 names cost 8 MiB here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "name_rules.hpp"

namespace vok {

class NamePlaces {
 public:
  // A name of up to 13 bytes, NUL-padded (names hold no NUL), folded as
  // Windows compares names where `fold`.
  using Key = std::array<char, 13>;
  static Key key_of(std::string_view name, bool fold) noexcept {
    Key key{};
    for (std::size_t i = 0; i < key.size() && i < name.size(); ++i) {
      key[i] = fold ? folded_char(name[i]) : name[i];
    }
    return key;
  }

  // The place of the name whose key is `key`, where one was added; else
  // adds `place` for it and gives it back. `key_at(place)` makes the key of
  // a place added before.
  template <typename KeyAt>
  std::uint32_t place_of(const Key& key, std::uint32_t place, KeyAt key_at) {
    // At most half full, so that a look ends soon.
    if (count_ + 1 > places_.size() / 2) grow(key_at);
    std::uint32_t& slot = slot_of(key, key_at);
    if (slot == kFree) {
      slot = place;
      ++count_;
    }
    return slot;
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFFU;

  static std::size_t hash(const Key& key) noexcept {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, key.data(), sizeof head);
    std::memcpy(&tail, key.data() + sizeof head, key.size() - sizeof head);
    std::uint64_t mixed = (head ^ (tail * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
    mixed ^= mixed >> 31U;
    return static_cast<std::size_t>(mixed);
  }

  template <typename KeyAt>
  std::uint32_t& slot_of(const Key& key, KeyAt& key_at) {
    const std::size_t mask = places_.size() - 1;
    for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = places_[at];
      if (slot == kFree || key_at(slot) == key) return slot;
    }
  }

  template <typename KeyAt>
  void grow(KeyAt& key_at) {
    std::vector<std::uint32_t> old(places_.empty() ? 1024 : places_.size() * 2, kFree);
    old.swap(places_);
    for (const std::uint32_t place : old) {
      if (place != kFree) slot_of(key_at(place), key_at) = place;
    }
  }

  std::vector<std::uint32_t> places_;
  std::size_t count_ = 0;
};

}  // namespace vok
