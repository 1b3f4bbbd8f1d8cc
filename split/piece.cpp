/*
 * Builds a piece's file name, zero-padding the number to three digits: 7 gives ".007".
 */
#include "piece.hpp"

#include "decimal.hpp"

namespace lensplit {

std::string piece_name(std::string_view base, std::uint64_t number) {
  std::string name(base);
  name.push_back('.');
  common::append_decimal(name, number, 3, '0');
  return name;
}

}  // namespace lensplit
