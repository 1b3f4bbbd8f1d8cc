/*
 * Decides which members a command works on and reads the lists that name them. Exact names and
 * patterns share wanted_: exact_ finds an exact name by hash, while patterns_ holds the places to
 * try one by one. Names are added first; then, for each container, start_container clears the
 * matched flags, selects sets them as members go by, and unmatched turns those still clear into
 * messages. Both list readers go through open_list, which reports its own failures, so they return
 * at once when it gives nothing.
 */
#include "selection.hpp"

#include <algorithm>
#include <string>

#include "decimal.hpp"
#include "escape.hpp"
#include "pattern.hpp"
#include "platform.hpp"
#include "source_file.hpp"

namespace vok {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace {

std::optional<common::SourceFile> open_list(std::string_view path, Reporter& context) {
  common::SourceFile::Opened opened;
  if (path == "-") {
    platform::OpenResult input = platform::open_standard_input();
    if (input.error != 0) {
      context.diagnose(path, platform::error_text(input.error));
      return std::nullopt;
    }
    opened = common::SourceFile::from(std::move(input.file), common::kStreamLimit);
  } else {
    opened = common::SourceFile::open(std::string(path).c_str(), common::kStreamLimit);
  }
  if (opened.status != common::SourceFile::Status::ok) {
    context.diagnose(path, opened.status == common::SourceFile::Status::out_of_memory
                               ? "out of memory"
                               : platform::error_text(opened.error));
    return std::nullopt;
  }
  return std::move(opened.source);
}

std::span<std::uint8_t> as_bytes(std::string& text) noexcept {
  return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};  // NOLINT(*-reinterpret-cast)
}

}  // namespace

std::optional<std::string> read_path_list(std::string_view path, Reporter& context) {
  auto source = open_list(path, context);
  if (!source) return std::nullopt;
  // Sized up front, so the whole list is in memory at once; for_each_list_entry holds only a block
  // and one unfinished entry.
  std::string bytes(static_cast<std::size_t>(source->size()), '\0');
  if (const platform::ErrorCode error = source->read(0, as_bytes(bytes)); error != 0) {
    context.diagnose(path, platform::error_text(error));
    return std::nullopt;
  }
  return bytes;
}

// An entry may straddle blocks: if one block ends in "ab" and the next starts with "c" and a
// separator, partial carries "ab" over and `take` gets "abc". The view handed to `take` points
// into block or partial, both reused, so it must be copied to be kept. Two separators in a row
// give an empty entry; one at the very end adds none.
bool for_each_list_entry(std::string_view path, char separator, Reporter& context,
                         const std::function<void(std::string_view)>& take) {
  auto source = open_list(path, context);
  if (!source) return false;
  constexpr std::size_t kBlock = std::size_t{64} * 1024;
  std::string block(kBlock, '\0');
  std::string partial;  // an entry begun in an earlier block
  for (std::uint64_t done = 0; done < source->size();) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, source->size() - done));
    block.resize(chunk);
    if (const platform::ErrorCode error = source->read(done, as_bytes(block)); error != 0) {
      context.diagnose(path, platform::error_text(error));
      return false;
    }
    done += chunk;
    std::string_view rest = block;
    for (std::size_t end = rest.find(separator); end != std::string_view::npos; end = rest.find(separator)) {
      if (partial.empty()) {
        take(rest.substr(0, end));
      } else {
        partial += rest.substr(0, end);
        take(partial);
        partial.clear();
      }
      rest.remove_prefix(end + 1);
    }
    partial += rest;
  }
  if (!partial.empty()) take(partial);
  return true;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
      continue;
    }
    // Both digits must lie within the text, so a cut-off "\x4" is refused. "\x41" gives 4 * 16 + 1
    // = 65, the byte 'A'.
    if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
        hex_digit(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3])));
      i += 3;
      continue;
    }
    return std::nullopt;
  }
  return out;
}

void Selection::add(std::string name) {
  const bool pattern = wildcards_ && name.find_first_of("*?[\\") != std::string::npos;
  if (!pattern) {
    // A backslash outside --wildcards is a byte like any other.
    if (exact_.contains(name)) return;
    // The current size is the place the push_back below will fill, so the place must be taken
    // before it. Repeated exact names are dropped above; repeated patterns are kept.
    exact_.emplace(name, wanted_.size());
  } else {
    patterns_.push_back(wanted_.size());
  }
  wanted_.push_back({std::move(name), false});
}

bool Selection::selects(std::uint64_t index, std::string_view name) {
  // --exclude takes patterns with or without --wildcards.
  if (std::ranges::any_of(excludes_,
                          [&](const std::string& excluded) { return matches(excluded, name); })) {
    // Leaving before any flag is set means that a name whose only member is excluded is still
    // reported by unmatched.
    return false;
  }
  if (!narrowed()) return true;
  bool selected = false;
  if (const auto exact = exact_.find(std::string(name)); exact != exact_.end()) {
    wanted_[exact->second].matched = true;
    selected = true;
  }
  // No early exit: each pattern that fits must be flagged, or unmatched would report it as
  // missing.
  for (const std::size_t place : patterns_) {
    if (matches(wanted_[place].text, name)) {
      wanted_[place].matched = true;
      selected = true;
    }
  }
  for (const Indexes& range : indexes_) {
    if (index >= range.first && index <= range.last) selected = true;
  }
  return selected;
}

void Selection::start_container() {
  for (Wanted& wanted : wanted_) wanted.matched = false;
}

std::vector<std::string> Selection::unmatched(std::uint64_t count, bool with_exact) const {
  std::vector<std::string> missing;
  for (const Wanted& wanted : wanted_) {
    if (wanted.matched || (!with_exact && is_exact(wanted.text))) continue;
    missing.push_back(no_such_member(wanted.text, wildcards_));
  }
  for (const Indexes& range : indexes_) {
    // Indexes count from 0, so a range is wholly present only if its last is below count. With 5
    // members, 2 to 9 reports index 5, the first one absent, and 7 to 9 reports index 7.
    if (range.last >= count) {
      std::string text = "index ";
      common::append_decimal(text, std::max(range.first, count));
      missing.push_back(std::move(text) + ": no such member");
    }
  }
  return missing;
}

std::string no_such_member(std::string_view name, bool wildcards) {
  std::string text = escaped(name) + ": no such member";
  if (!wildcards && name.find_first_of("*?[") != std::string_view::npos) {
    text += " (patterns need --wildcards)";
  }
  return text;
}

// The views point into wanted_, so a later add can leave them dangling.
std::vector<std::string_view> Selection::exact_names() const {
  std::vector<std::string_view> names;
  for (const Wanted& wanted : wanted_) {
    if (is_exact(wanted.text)) names.emplace_back(wanted.text);
  }
  return names;
}

bool Selection::is_exact(std::string_view name) const {
  return exact_.contains(std::string(name));
}

}  // namespace vok
