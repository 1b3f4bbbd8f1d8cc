#pragma once

// Name rules in the form tar's --transform takes: s/REGEX/REPLACEMENT/FLAGS,
// any character after the s as the delimiter, basic regular expressions
// (extended with the x flag), in the replacement & for the match, \1 to \9
// for its groups and \\ for a backslash. Flags: g (every match), i (case
// ignored), x (extended), a number N (the Nth match only; with g, the Nth
// and every later one), r and R (applied to regular files, or not), and h,
// H, s and S, which concern links and change nothing here.

#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vok {

// A rule that cannot be parsed: the message says why.
class TransformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NameTransform {
 public:
  // Throws TransformError.
  explicit NameTransform(std::string_view rule);

  // `path` with the rule applied (as it is, where the rule does not match).
  [[nodiscard]] std::string apply(const std::string& path) const;

 private:
  std::regex regex_;
  std::string replacement_;
  bool global_ = false;
  unsigned occurrence_ = 0;  // 0: the first, or all with g
  bool skipped_ = false;     // R: not applied to the regular files packed
};

}  // namespace vok
