#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarvok {

// The 13 bytes that name a member: its slot's 12 name bytes and the first
// byte of the next slot.
using NameWindow = std::array<std::uint8_t, 13>;

inline std::string_view as_text(const NameWindow& window) noexcept {
  return {reinterpret_cast<const char*>(window.data()),  // NOLINT(*-reinterpret-cast)
          window.size()};
}

struct MemberEntry {
  NameWindow window{};
  std::uint32_t start = 0;  // offset of the first byte in the data area
  std::uint32_t end = 0;    // offset just past the last byte in the data area
  // The offset fields as stored, in paragraphs: the one that opens the member
  // and the one that closes it. start and end keep their low 28 bits only.
  std::uint32_t start_field = 0;
  std::uint32_t end_field = 0;
};

}  // namespace tarvok
