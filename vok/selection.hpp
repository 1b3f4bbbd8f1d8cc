#pragma once

// Which members a command works on: exact names, shell patterns
// (--wildcards), names listed in a file (-T), indexes (--index) and
// excluded patterns (--exclude), parsed once from the command line and
// asked about each member as the one walk of a container goes by.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_line.hpp"
#include "context.hpp"

namespace vok {

class Selection {
 public:
  // The options that every selecting command takes.
  static constexpr std::array kOptions = {
      OptionRule{"member", 0, true},      OptionRule{"wildcards", 0, false},
      OptionRule{"exclude", 0, true},     OptionRule{"files-from", 'T', true},
      OptionRule{"null", 0, false},       OptionRule{"index", 0, true},
  };

  // From the command line: `names` (operands taken as names) and the
  // options above. The usage status, after saying why, when they are bad;
  // `input` is the container (its "-" and -T's "-" cannot both be standard
  // input).
  static std::optional<int> parse(const ParsedArgs& args, std::span<const char* const> names,
                                  std::string_view input, std::string_view command,
                                  Selection& selection, Context& context);

  // Whether anything but excludes narrows the selection.
  [[nodiscard]] bool narrowed() const noexcept { return !wanted_.empty() || !indexes_.empty(); }

  // Whether the member at `index` named `name` is selected; what it
  // matched is noted.
  bool selects(std::uint64_t index, std::string_view name);

  // Forgets what matched, for the next container.
  void start_container();

  // What matched nothing in the container just walked of `count` members,
  // each as its message ("NAME: no such member", "index N: no such
  // member"); exact names only with `with_exact`.
  [[nodiscard]] std::vector<std::string> unmatched(std::uint64_t count,
                                                   bool with_exact = true) const;

  // The exact names asked for, in the order given.
  [[nodiscard]] std::vector<std::string_view> exact_names() const;

  // Whether `name` is asked for exactly (not by pattern or index).
  [[nodiscard]] bool is_exact(std::string_view name) const;
  [[nodiscard]] bool wildcards() const noexcept { return wildcards_; }

 private:
  struct Wanted {
    std::string text;
    bool matched = false;
  };
  struct Indexes {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };

  void add(std::string name);

  bool wildcards_ = false;
  std::vector<Wanted> wanted_;
  std::unordered_map<std::string, std::size_t> exact_;  // name: its place in wanted_
  std::vector<std::size_t> patterns_;                   // places in wanted_
  std::vector<std::string> excludes_;
  std::vector<Indexes> indexes_;
};

// A command's own options followed by the selection's.
template <std::size_t N>
constexpr std::array<OptionRule, N + Selection::kOptions.size()> with_selection(
    const std::array<OptionRule, N>& own) {
  std::array<OptionRule, N + Selection::kOptions.size()> all{};
  for (std::size_t i = 0; i < N; ++i) all[i] = own[i];
  for (std::size_t i = 0; i < Selection::kOptions.size(); ++i) all[N + i] = Selection::kOptions[i];
  return all;
}

// The bytes of the list file `path` ("-": standard input), or nothing after
// saying why.
std::optional<std::string> read_path_list(std::string_view path, Context& context);

// The same, an entry at a time, read a block at a time: each entry ended
// by `separator` (or by the end) to `take`; false after saying why the list
// could not be read.
bool for_each_list_entry(std::string_view path, char separator, Context& context,
                         const std::function<void(std::string_view)>& take);

// Unescapes a name as vok list prints it: "\\" is a backslash and "\xNN"
// the byte NN; nothing, for any other backslash.
std::optional<std::string> unescaped(std::string_view text);

// "NAME: no such member", NAME escaped; where NAME looks like a pattern and
// patterns are not on, with "(patterns need --wildcards)".
std::string no_such_member(std::string_view name, bool wildcards);

}  // namespace vok
