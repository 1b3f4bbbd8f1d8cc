/*
 * Rewrites paths by a substitution rule in the style of sed. The constructor splits the rule,
 * reads its flags and compiles the expression once, throwing TransformError for a rule it cannot
 * take. apply then walks the matches in a path, replaces those that the flags and number select,
 * and copies the text between them unchanged.
 */
#include "name_transform.hpp"

#include <iterator>
#include <vector>

namespace vok {

namespace {

// The three parts of s/REGEX/REPLACEMENT/FLAGS; a backslash before the
// delimiter makes it a plain character.
std::vector<std::string> split_rule(std::string_view rule) {
  if (rule.size() < 2 || rule[0] != 's') {
    throw TransformError("a rule has the form s/REGEX/REPLACEMENT/FLAGS");
  }
  const char delimiter = rule[1];
  if (delimiter == '\\' || delimiter == '\n') {
    throw TransformError("a rule's delimiter cannot be a backslash or a line break");
  }
  std::vector<std::string> parts(1);
  for (std::size_t i = 2; i < rule.size(); ++i) {
    const char c = rule[i];
    // An escaped delimiter loses its backslash here: s,a\,b,c, gives the parts "a,b", "c" and "".
    if (c == '\\' && i + 1 < rule.size() && rule[i + 1] == delimiter && parts.size() < 3) {
      parts.back() += delimiter;
      ++i;
    } else if (c == '\\' && i + 1 < rule.size() && parts.size() < 3) {
      parts.back() += c;
      parts.back() += rule[++i];
    } else if (c == delimiter && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  // The closing delimiter opens the third part even when no flags follow, so "s/a/b/" passes and
  // "s/a/b" is refused.
  if (parts.size() != 3) throw TransformError("the rule is not closed: s/REGEX/REPLACEMENT/FLAGS");
  return parts;
}

// The replacement for one match: & and \1 to \9 expanded.
void append_replacement(std::string& out, const std::string& replacement, const std::smatch& match) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    if (c == '&') {
      out += match.str(0);
    } else if (c == '\\' && i + 1 < replacement.size()) {
      const char next = replacement[++i];
      if (next >= '1' && next <= '9') {
        const auto group = static_cast<std::size_t>(next - '0');
        // A group that the expression does not have expands to nothing. For a match "ab" of
        // \(a\)\(b\), the replacement \2-& gives "b-ab".
        if (group < match.size()) out += match.str(group);
      } else if (next == 'n') {
        out += '\n';
      } else {
        out += next;  // \\, \&, and the delimiter
      }
    } else {
      out += c;
    }
  }
}

}  // namespace

NameTransform::NameTransform(std::string_view rule) {
  const std::vector<std::string> parts = split_rule(rule);
  auto syntax = std::regex::basic;
  bool icase = false;
  std::string number;
  // Digits are gathered into one number wherever they stand among the flags, and of r and R the
  // later one wins.
  for (const char flag : parts[2]) {
    if (flag >= '0' && flag <= '9') {
      number += flag;
      continue;
    }
    switch (flag) {
      case 'g': global_ = true; break;
      case 'i': icase = true; break;
      case 'x': syntax = std::regex::extended; break;
      case 'r': skipped_ = false; break;
      case 'R': skipped_ = true; break;
      // Accepted, but without effect on the transform.
      case 'h': case 'H': case 's': case 'S': break;
      default:
        throw TransformError(std::string("unknown flag '") + flag + "' in the rule " + std::string(rule));
    }
  }
  if (!number.empty()) {
    // The length is checked first, which keeps std::stoul in range; leading zeros count towards
    // the six digits.
    if (number.size() > 6 || std::stoul(number) == 0) {
      throw TransformError("a rule's number must be from 1 to 999999: " + std::string(rule));
    }
    occurrence_ = static_cast<unsigned>(std::stoul(number));
  }
  replacement_ = parts[1];
  try {
    regex_ = std::regex(parts[0], icase ? syntax | std::regex::icase : syntax);
  } catch (const std::regex_error& error) {
    throw TransformError("invalid regular expression '" + parts[0] + "': " + error.what());
  }
}

std::string NameTransform::apply(const std::string& path) const {
  if (skipped_) return path;
  std::string out;
  auto rest = path.cbegin();
  unsigned count = 0;
  for (auto it = std::sregex_iterator(path.begin(), path.end(), regex_); it != std::sregex_iterator(); ++it) {
    ++count;
    // Without a number, the first match is wanted, or all with g. With 2 it is the second alone,
    // and with 2g the second and those after it.
    const bool wanted = occurrence_ == 0 ? (global_ || count == 1)
                                         : (count == occurrence_ || (global_ && count > occurrence_));
    if (!wanted) {
      if (occurrence_ == 0 || (!global_ && count > occurrence_)) break;
      continue;
    }
    const std::smatch& match = *it;
    // `rest` is the end of the last replaced match, so matches passed over are copied along with
    // the text around them: s/a/X/2 on "banana" appends "ban", then "X", and "na" after the loop.
    out.append(rest, match[0].first);
    append_replacement(out, replacement_, match);
    rest = match[0].second;
    if (!global_) break;
  }
  // Copies the tail, which is the whole path when nothing was replaced.
  out.append(rest, path.cend());
  return out;
}

}  // namespace vok
