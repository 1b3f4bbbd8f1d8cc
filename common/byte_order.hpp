#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace common {

namespace detail {
inline std::span<const std::uint8_t, 4> four_bytes_at(std::span<const std::uint8_t> data,
                                                      std::size_t pos) {
  // Callers check the bounds first; this guard turns a caller's mistake into
  // an exception instead of a read outside the data.
  if (pos > data.size() || data.size() - pos < 4) {
    throw std::out_of_range("four bytes outside the data");
  }
  return data.subspan(pos).first<4>();
}
}  // namespace detail

// The unsigned 32-bit value of the four bytes at `pos`, most significant first.
inline std::uint32_t read_u32_be(std::span<const std::uint8_t> data, std::size_t pos) {
  const auto b = detail::four_bytes_at(data, pos);
  return (std::uint32_t{b[0]} << 24U) | (std::uint32_t{b[1]} << 16U) | (std::uint32_t{b[2]} << 8U) |
         std::uint32_t{b[3]};
}

// The unsigned 32-bit value of the four bytes at `pos`, least significant first.
inline std::uint32_t read_u32_le(std::span<const std::uint8_t> data, std::size_t pos) {
  const auto b = detail::four_bytes_at(data, pos);
  return (std::uint32_t{b[3]} << 24U) | (std::uint32_t{b[2]} << 16U) | (std::uint32_t{b[1]} << 8U) |
         std::uint32_t{b[0]};
}

}  // namespace common
