/*
 * Writes the closing line of a command from the counts and start time kept in Totals, or nothing
 * when it was not asked for.
 */
#include "totals.hpp"

#include <string>

#include "decimal.hpp"

namespace vok {

void Totals::say(std::string_view unit, Context& context) const {
  if (!wanted_) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began_);
  const auto hundredths = static_cast<std::uint64_t>(elapsed.count()) / 10;
  std::string line = "totals: ";
  common::append_grouped_decimal(line, items_);
  line += ' ';
  line += unit;
  if (items_ != 1) line += 's';
  line += ", ";
  common::append_grouped_decimal(line, bytes_);
  line += bytes_ == 1 ? " byte, " : " bytes, ";
  common::append_decimal(line, hundredths / 100);
  line += '.';
  // Padded to two digits: 1,050 ms is 105 hundredths, written "1.05" and not "1.5".
  common::append_decimal(line, hundredths % 100, 2, '0');
  line += " s";
  context.diagnose({}, line);
}

}  // namespace vok
