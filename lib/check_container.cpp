/*
 * Walks a container's directory twice and tells a sink what is wrong with it. The first walk
 * gathers the names, so that in the second each member can be compared with the whole directory,
 * not just with those before it. The second tests names, offset fields and member ranges, then
 * looks for bytes left over at the end. A format failure that stops the walk is itself a finding
 * and keeps the counts so far, while a container that cannot be read gives no counts at all.
 */
#include "check_container.hpp"

#include <array>
#include <memory>
#include <span>
#include <string>

#include "container_input.hpp"
#include "container_walker.hpp"
#include "decimal.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "name_keys.hpp"
#include "name_rules.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

// The bytes are taken from the highest down, so the digits read as the number is written:
// 0x10000002 gives 10, 00, 00, 02.
std::string hex32(std::uint32_t value) {
  std::string text = "0x";
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(value >> 24U), static_cast<std::uint8_t>(value >> 16U),
      static_cast<std::uint8_t>(value >> 8U), static_cast<std::uint8_t>(value)};
  append_hex(text, bytes);
  return text;
}

// Counts findings as it passes them to the sink. It holds a view of the path and references to the
// sink and the keys, so those must outlive it.
class Checker {
 public:
  Checker(std::string_view path, CheckSink& sink, const NameKeys& keys)
      : path_(path), sink_(sink), keys_(keys) {}

  void error(std::uint64_t slot, std::string_view kind, std::string message) {
    ++counts_.errors;
    sink_.finding({path_, "slot", slot, true, kind, std::move(message)});
  }
  void note(std::uint64_t slot, std::string_view kind, std::string message) {
    ++counts_.notes;
    sink_.finding({path_, "slot", slot, false, kind, std::move(message)});
  }
  [[nodiscard]] CheckCounts counts() const noexcept { return counts_; }

  void check_name(std::uint64_t slot, const tarvok::NameWindow& window) {
    const std::string_view name = tarvok::member_file_name(window);
    // Escaped only for a finding: most names have none.
    const auto shown = [name] { return escaped(name); };
    // The whole window is tested, not just the name cut from it, so bytes after the name's end can
    // cause this finding too.
    if (common::valid_utf8_prefix(window) != window.size()) {
      error(slot, "invalid-utf8", shown() + ": the name window is not valid UTF-8");
    }
    if (const NameProblem problem = name_problem(name); !problem.kind.empty()) {
      error(slot, problem.kind, shown() + ": " + std::string(problem.reason));
    }
    // A name as long as its window has no terminator inside it, and the window's last byte also
    // belongs to the offset field that follows.
    if (name.size() == window.size()) {
      std::string message = shown() + ": its 13th name byte (";
      append_hex(message, std::span(window).last(1));
      message += ") comes from the top byte of the next offset field";
      note(slot, "thirteenth-byte", std::move(message));
    }
    // The exact match is tried first, so a repeated name is not reported a second time as
    // differing in case.
    if (const auto same = keys_.same_name(slot)) {
      error(slot, "duplicate-name",
            shown() + ": slot " + std::to_string(*same) + " has this name too; this member replaces it");
    } else if (const auto other = keys_.same_folded(slot)) {
      error(slot, "case-duplicate",
            shown() + ": equals the name of slot " + std::to_string(*other) +
                " ignoring case; on Windows this member replaces it");
    }
  }

  // Offsets are stored in units of 16 bytes, so shifting left by 4 gives the byte offset and drops
  // the top four bits. For 0x10000002 the shift by 28 leaves 1, so it is reported, and the 32-bit
  // result is 0x20, byte 32. A field below 0x10000000 loses nothing.
  void check_field(std::uint64_t slot, std::uint32_t field) {
    if ((field >> 28U) == 0) return;
    std::string message = "the offset field " + hex32(field) + " has its top four bits set: it wraps to byte ";
    common::append_decimal(message, static_cast<std::uint32_t>(field << 4U));
    message += " of the data area";
    error(slot, "offset-wrap", std::move(message));
  }

 private:
  std::string_view path_;
  CheckSink& sink_;
  CheckCounts counts_;
  const NameKeys& keys_;
};

// The names of the directory, walked once ahead of the checks, as far as
// the walk goes.
NameKeys name_keys(tarvok::ContainerFile& container) {
  NameKeys keys;
  tarvok::ContainerWalker walker(container);
  try {
    while (const auto entry = walker.next()) keys.add(tarvok::member_file_name(entry->window));
  } catch (const tarvok::FormatError&) {
    // The checks below find it.
  }
  keys.settle();
  return keys;
}

}  // namespace

std::optional<CheckCounts> check_container(const char* path, CheckSink& sink, Reporter& reporter,
                                           tarvok::ContainerFile* open, bool closes_open) {
  // Counts the members walked so far and is also the slot of the current one. It lives outside the
  // inner try because the handler there needs it to place a failure.
  std::uint64_t index = 0;
  CheckCounts counts;
  try {
    std::unique_ptr<tarvok::ContainerFile> opened;
    tarvok::ContainerFile* container = open;
    if (container == nullptr) {
      opened = open_container(path);
      container = opened.get();
    }
    reporter.expect(0, container->size());
    // Runs outside the inner try: a failure of check 33 while its walker is made goes straight to
    // the outer handler, before any Checker exists.
    const NameKeys keys = name_keys(*container);
    Checker checker(path, sink, keys);
    tarvok::ContainerWalker walker(*container);
    try {
      bool last_empty = false;
      std::uint64_t data_end = tarvok::ContainerWalker::kDataAreaStart;
      while (const auto entry = walker.next()) {
        // An end before the start counts as 0; the unsigned difference would wrap to a huge
        // number.
        reporter.counted(entry->end >= entry->start ? entry->end - entry->start : 0);
        sink.checking(index, *entry);
        checker.check_name(index, entry->window);
        // A member's end field is the start field of the next slot, so testing the end fields
        // covers the rest, and only slot 0 needs its start field tested. Two members have three
        // fields: slots 0, 1 and 2.
        if (index == 0) checker.check_field(0, entry->start_field);
        checker.check_field(index + 1, entry->end_field);
        try {
          (void)walker.member_range(*entry);
        } catch (const tarvok::FormatError& failed) {
          // Caught for each member, so a bad range is recorded and the walk goes on to the next
          // one.
          checker.error(index, "check-51", describe_format_failure(failed.check(), index));
        }
        last_empty = entry->start == entry->end;
        // Member offsets count from the start of the data area. Widening to 64 bits first keeps
        // the sum from wrapping.
        data_end = tarvok::ContainerWalker::kDataAreaStart + std::uint64_t{entry->end};
        ++index;
      }
      reporter.walked(container->size());
      // Up to 16 bytes may follow an empty last member without a note. With 17 the note says 17,
      // since the allowance decides only whether to speak and is not subtracted.
      const std::uint64_t allowed = last_empty ? 16 : 0;
      // With no members there is no last end to measure from, so nothing is noted.
      if (index != 0 && container->size() > data_end + allowed) {
        std::string message;
        common::append_decimal(message, container->size() - data_end);
        message += " bytes after the last member are part of no member";
        checker.note(index, "trailing-bytes", std::move(message));
      }
    } catch (const tarvok::FormatError& failed) {
      // Check 33 concerns the container as a whole and is put at slot 0; for the others the slot
      // is worked out from the number of members already walked.
      const std::uint64_t slot = failed.check() == 33 ? 0 : failing_slot(failed.check(), index);
      std::string kind = "check-";
      common::append_decimal(kind, failed.check());
      checker.error(slot, kind, describe_format_failure(failed.check(), slot));
    }
    // Read after the inner handler, so errors found before the walk broke off are counted along
    // with the failure that ended it.
    counts = checker.counts();
    // Closed inside the outer try, so a close that throws is handled like a failed read and the
    // counts are not returned.
    if (opened) opened->close();
    if (closes_open && open != nullptr) open->close();
  } catch (const tarvok::FormatError& failed) {  // check 33, as the walker is made
    // There is no Checker here to do the counting, so the finding is sent and counted by hand.
    sink.finding({path, "slot", 0, true, "check-33", describe_format_failure(failed.check(), 0)});
    ++counts.errors;
  } catch (...) {
    say_unreadable(path, reporter);
    // An empty result keeps an unreadable container apart from one checked with zero errors.
    return std::nullopt;
  }
  return counts;
}

}  // namespace vok
