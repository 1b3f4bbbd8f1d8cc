/*
 * Works out, member by member, what file tarvok would leave, and stops at the first failure by
 * storing its description in end_. Nothing here clears end_, so each container needs a fresh view.
 */
#include "tarvok_view.hpp"

#include "decimal.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "name_rules.hpp"
#include "platform.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

std::string at_slot(std::string_view what, std::uint64_t slot) {
  std::string text(what);
  text += " at slot ";
  common::append_decimal(text, slot);
  return text;
}

}  // namespace

TarvokView::Member TarvokView::take(const tarvok::MemberEntry& entry, std::uint64_t slot,
                                    const tarvok::ContainerWalker& walker) {
  if (ended()) return {Fate::not_extracted, {}};
  if (common::valid_utf8_prefix(entry.window) != entry.window.size()) {
    end_ = at_slot("a name window that is not valid UTF-8", slot);
    return {Fate::not_extracted, {}};
  }
  if (!tarvok::is_acceptable_name(tarvok::member_file_name(entry.window))) {
    end_ = at_slot("a refused name", slot);
    return {Fate::not_extracted, {}};
  }
  // The name has passed by now, so a range that fails its check still leaves an empty file, unlike
  // the two refusals above, which leave none.
  try {
    return {Fate::written, walker.member_range(entry)};
  } catch (const tarvok::FormatError&) {
    end_ = at_slot("check 51", slot);
    return {Fate::empty, {}};
  }
}

std::string TarvokView::key_of(std::string_view name) {
  return platform::names_ignore_case() ? folded_name(name) : std::string(name);
}

}  // namespace vok
