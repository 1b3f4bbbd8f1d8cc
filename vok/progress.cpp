/*
 * Counts finished members and bytes against expected totals and prints them on standard error.
 * expect() raises the totals, while advance() and walked() raise what is done; advance() also
 * decides whether a line is due, by time on a terminal and by tenths elsewhere. draw() builds each
 * line from those shared counters, and finish() prints the closing state if it is still needed.
 */
#include "progress.hpp"

#include <algorithm>

#include "decimal.hpp"
#include "platform.hpp"

namespace vok {

namespace {

// "17.3 MB": bytes in decimal units, one digit after the point.
void append_size(std::string& out, std::uint64_t bytes) {
  constexpr std::uint64_t kMega = 1000000;
  // Cuts off instead of rounding: 1999999 bytes give 1, then 999999 / 100000 = 9, so "1.9 MB".
  common::append_decimal(out, bytes / kMega);
  out += '.';
  common::append_decimal(out, bytes % kMega / (kMega / 10));
  out += " MB";
}

}  // namespace

Progress::Progress(Context& context, bool wanted)
    : context_(context), err_(context.errors()), terminal_(platform::standard_error_is_terminal()) {
  if (wanted) context_.attach(this);
  wanted_ = wanted;
}

Progress::~Progress() {
  // The cast picks the overload, as attach() takes a Totals pointer too.
  context_.attach(static_cast<Progress*>(nullptr));
}

void Progress::expect(std::uint64_t items, std::uint64_t bytes) noexcept {
  total_items_ += items;
  total_bytes_ += bytes;
}

void Progress::advance(std::uint64_t bytes) {
  ++items_;
  bytes_ += bytes;
  if (terminal_) {
    const auto now = std::chrono::steady_clock::now();
    // A skipped redraw loses nothing, since the counters are already raised. After clear(), drawn_
    // is false and the next member redraws at once.
    if (drawn_ && now - drawn_at_ < std::chrono::milliseconds(100)) return;
    drawn_at_ = now;
    draw();
    return;
  }
  // A line at each tenth of the bytes (of the members, when there are no bytes).
  const std::uint64_t done = total_bytes_ != 0 ? bytes_ : items_;
  const std::uint64_t total = total_bytes_ != 0 ? total_bytes_ : total_items_;
  if (total == 0) return;
  // With 2600000 of 10000000 bytes done this is 2. A large member that passes several tenths gives
  // one line, not one for each.
  const auto tenths = static_cast<unsigned>(std::min<std::uint64_t>(done * 10 / total, 10));
  if (tenths <= tenths_said_) return;
  tenths_said_ = tenths;
  draw();
}

void Progress::walked(std::uint64_t bytes) noexcept {
  walked_bytes_ += bytes;
  // Members may add up to 900 bytes of a 1000-byte input; this lifts the count to 1000, and never
  // lowers it.
  bytes_ = std::max(bytes_, walked_bytes_);
}

void Progress::draw() {
  line_.clear();
  if (terminal_) line_ += '\r';
  line_ += "vok: ";
  const std::uint64_t done = total_bytes_ != 0 ? bytes_ : items_;
  const std::uint64_t total = total_bytes_ != 0 ? total_bytes_ : total_items_;
  if (total != 0) {
    common::append_decimal(line_, std::min<std::uint64_t>(done * 100 / total, 100));
    line_ += "% ";
  }
  common::append_grouped_decimal(line_, items_);
  if (total_items_ != 0) {
    line_ += " of ";
    common::append_grouped_decimal(line_, total_items_);
  }
  line_ += total_items_ == 1 ? " member, " : " members, ";
  append_size(line_, bytes_);
  if (total_bytes_ != 0) {
    line_ += " of ";
    append_size(line_, total_bytes_);
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began_).count();
  // At least 1, as the rate divides by it.
  const auto milliseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 1));
  const std::uint64_t rate = bytes_ * 1000 / milliseconds;  // bytes a second
  line_ += ", ";
  append_size(line_, rate);
  line_ += "/s";
  if (total_bytes_ > bytes_ && rate != 0) {
    line_ += ", ";
    common::append_decimal(line_, (total_bytes_ - bytes_) / rate);
    line_ += " s left";
  }
  // On a terminal, erases what a longer previous line left to the right.
  line_ += terminal_ ? "\x1b[K" : "\n";
  err_.write(line_);
  err_.flush();
  drawn_ = true;
  last_said_ = total_bytes_ != 0 ? bytes_ >= total_bytes_ : total_items_ != 0 && items_ >= total_items_;
}

void Progress::clear() {
  if (!terminal_ || !drawn_) return;
  err_.write("\r\x1b[K");
  drawn_ = false;
}

void Progress::finish() {
  if (!wanted_) return;
  if (terminal_) {
    if (!drawn_) return;
    draw();
    err_.write("\n");
    err_.flush();
    drawn_ = false;
    return;
  }
  // Where the last tenth's line said it all, it is the last.
  if (!last_said_) draw();
}

}  // namespace vok
