// The container walker over arbitrary bytes: every range it returns lies in
// the buffer where the entry says, and every failure is one of checks 33, 39,
// 44 and 51, raised only where its condition holds.

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_order.hpp"
#include "container_walker.hpp"
#include "format_error.hpp"
#include "require.hpp"

namespace {

// Shifts the stored number left by 4, so it counts in units of 16, and keeps the low 32 bits:
// 0x00000020 gives 512, while 0x10000001 wraps to 16.
std::uint32_t field(std::span<const std::uint8_t> c, std::size_t pos) {
  return static_cast<std::uint32_t>(common::read_u32_be(c, pos) << 4U);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> c(data, size);
  std::size_t k = 0;  // the slot the walker reads next
  try {
    tarvok::SpanSlots slots(c);
    tarvok::ContainerWalker walker(slots);
    FUZZ_REQUIRE(size > 0);
    std::uint32_t previous_end = 0;
    while (const auto entry = walker.next()) {
      // Slot k must be followed by four more bytes, since its end is the next slot's first field:
      // the entry in slot 0 needs 20 bytes.
      FUZZ_REQUIRE(16 * (k + 1) + 4 <= size);
      FUZZ_REQUIRE(c[16 * k + 4] != 0);
      FUZZ_REQUIRE(entry->start == (k == 0 ? field(c, 0) : previous_end));
      FUZZ_REQUIRE(entry->end == field(c, 16 * (k + 1)));
      for (std::size_t i = 0; i < entry->window.size(); ++i) {
        FUZZ_REQUIRE(entry->window[i] == c[16 * k + 4 + i]);
      }
      // Widened before the addition, because start can be close to 2^32 and a 32-bit sum would
      // wrap.
      const std::uint64_t first = 512 + std::uint64_t{entry->start};
      const std::uint64_t last = 512 + std::uint64_t{entry->end};
      try {
        const auto bytes = tarvok::bytes_in(c, walker.member_range(*entry));
        // Even an empty range must begin before the buffer's end: with size 1024, start and end
        // both 512 give first 1024, which has to be refused.
        FUZZ_REQUIRE(first < size && entry->start <= entry->end && last <= size);
        FUZZ_REQUIRE(bytes.data() == data + first);
        FUZZ_REQUIRE(bytes.size() == last - first);
      } catch (const tarvok::FormatError& error) {
        FUZZ_REQUIRE(error.check() == 51);
        FUZZ_REQUIRE(first >= size || entry->start > entry->end || last > size);
      }
      // Carried over after a check 51 failure too, since the walk goes on.
      previous_end = entry->end;
      ++k;
    }
    FUZZ_REQUIRE(16 * k + 4 < size && c[16 * k + 4] == 0);
  } catch (const tarvok::FormatError& error) {
    switch (error.check()) {
      case 33:
        FUZZ_REQUIRE(size == 0);
        break;
      case 39:
        FUZZ_REQUIRE(16 * k + 4 >= size);
        break;
      case 44:
        FUZZ_REQUIRE(16 * k + 4 < size && c[16 * k + 4] != 0 && 16 * (k + 1) + 4 > size);
        break;
      default:
        // Check 51 raised outside the inner try also lands here, so next() must not raise it.
        FUZZ_REQUIRE(false);
    }
  }
  return 0;
}
