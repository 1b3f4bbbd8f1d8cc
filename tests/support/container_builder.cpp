/*
 * Builds test inputs as byte vectors. pack turns members into slots and one data run, counting
 * offsets in 16-byte paragraphs, and build_container lays the directory over that data. Directory
 * offsets are big-endian, while those of a split index are little-endian.
 */
#include "container_builder.hpp"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

namespace {

void put_u32_be(Bytes& out, std::size_t pos, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    out.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  }
}

}  // namespace

Bytes bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

Bytes build_container(const std::vector<Slot>& slots, std::uint32_t terminator_offset,
                      const Bytes& data) {
  // For 32 slots this is 517, past the 512 bytes where data starts, so the larger of the two sizes
  // is needed.
  const std::size_t directory_end = 16 * slots.size() + 5;  // terminator's first name byte
  Bytes out(std::max<std::size_t>(512 + data.size(), directory_end), 0);
  std::ranges::copy(data, out.begin() + 512);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const Slot& slot = slots[k];
    if (slot.name.empty() || slot.name.size() > 12) throw std::invalid_argument("slot name");
    put_u32_be(out, 16 * k, slot.offset);
    // Data copied earlier may lie under a late slot, so the name field is cleared before the name
    // goes in.
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(16 * k + 4), 12, 0);
    std::ranges::copy(slot.name, out.begin() + static_cast<std::ptrdiff_t>(16 * k + 4));
  }
  put_u32_be(out, 16 * slots.size(), terminator_offset);
  out.at(16 * slots.size() + 4) = 0;
  return out;
}

Bytes pack(const std::vector<Member>& members, std::uint32_t first_paragraph) {
  std::vector<Slot> slots;
  Bytes data(std::size_t{16} * first_paragraph, 0);
  std::uint32_t offset = first_paragraph;
  for (const Member& member : members) {
    // An empty member passes and shares its offset with whatever follows.
    if (member.bytes.size() % 16 != 0) throw std::invalid_argument("member length");
    slots.push_back({member.name, offset});
    offset += static_cast<std::uint32_t>(member.bytes.size() / 16);
    data.insert(data.end(), member.bytes.begin(), member.bytes.end());
  }
  // The offset now marks the end of the last member: lengths 32 and 48 from paragraph 0 give slots
  // 0 and 2, terminator 5.
  return build_container(slots, offset, data);
}

Bytes split_index(const std::vector<std::uint32_t>& ends) {
  Bytes out = bytes_of("LENINDEX");
  for (const std::uint32_t end : ends) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
  }
  return out;
}

Bytes pattern(std::size_t count, unsigned seed) {
  Bytes out(count);
  // The multiplier is odd, so different seeds give different starting states modulo 2^32.
  std::uint32_t state = 2463534242U ^ (seed * 2654435761U);
  for (auto& byte : out) {
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    byte = static_cast<std::uint8_t>(state);
  }
  return out;
}

}  // namespace testing_support
