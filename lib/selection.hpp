#pragma once

// Which members a command works on: exact names, shell patterns
// (--wildcards), names listed in a file (-T), indexes (--index) and
// excluded patterns (--exclude), set once (vok: from the command line) and
// asked about each member as the one walk of a container goes by.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reporter.hpp"

namespace vok {

class Selection {
 public:
  // Patterns are shell patterns only once this is set (--wildcards); set
  // it before the names.
  void use_wildcards() noexcept { wildcards_ = true; }
  // A name asked for (a pattern with wildcards on), once.
  void add(std::string name);
  // A pattern of names left out (--exclude).
  void exclude(std::string pattern) { excludes_.push_back(std::move(pattern)); }
  // The members from index `first` to `last`, both in.
  void add_indexes(std::uint64_t first, std::uint64_t last) { indexes_.push_back({first, last}); }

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

  bool wildcards_ = false;
  std::vector<Wanted> wanted_;
  std::unordered_map<std::string, std::size_t> exact_;  // name: its place in wanted_
  std::vector<std::size_t> patterns_;                   // places in wanted_
  std::vector<std::string> excludes_;
  std::vector<Indexes> indexes_;
};

// The bytes of the list file `path` ("-": standard input), or nothing after
// saying why.
std::optional<std::string> read_path_list(std::string_view path, Reporter& context);

// The same, an entry at a time, read a block at a time: each entry ended
// by `separator` (or by the end) to `take`; false after saying why the list
// could not be read.
bool for_each_list_entry(std::string_view path, char separator, Reporter& context,
                         const std::function<void(std::string_view)>& take);

// Unescapes a name as vok list prints it: "\\" is a backslash and "\xNN"
// the byte NN; nothing, for any other backslash.
std::optional<std::string> unescaped(std::string_view text);

// "NAME: no such member", NAME escaped; where NAME looks like a pattern and
// patterns are not on, with "(patterns need --wildcards)".
std::string no_such_member(std::string_view name, bool wildcards);

}  // namespace vok
