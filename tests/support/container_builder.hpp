#pragma once

// Builds containers in memory for tests, from slot lists or member lists, so
// that no test depends on a binary fixture nobody can regenerate.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text);

struct Slot {
  std::string name;      // up to 12 bytes, padded with NUL
  std::uint32_t offset;  // the raw offset field, in paragraphs
};

// Slots 0..n-1, then a terminator slot with `terminator_offset`, over a data
// area holding `data` from byte 512. Slots that reach past byte 512 are
// written over the data area, as in a real container with a long directory.
Bytes build_container(const std::vector<Slot>& slots, std::uint32_t terminator_offset,
                      const Bytes& data = {});

struct Member {
  std::string name;
  Bytes bytes;  // its length is a whole number of 16-byte paragraphs
};

// A container holding `members` back to back, the first one starting
// `first_paragraph` paragraphs into the data area.
Bytes pack(const std::vector<Member>& members, std::uint32_t first_paragraph = 0);

// A split index: "LENINDEX", then each end offset, 32-bit little-endian.
Bytes split_index(const std::vector<std::uint32_t>& ends);

// `count` bytes of a repeatable pattern that differs with `seed`.
Bytes pattern(std::size_t count, unsigned seed);

}  // namespace testing_support
