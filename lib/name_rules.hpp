#pragma once

// What makes a member name one that tarvok refuses or that Windows cannot
// hold as given: `check` reports it, `pack` refuses it.

#include <string>
#include <string_view>

namespace vok {

struct NameProblem {
  std::string_view kind;     // "refused-name" or "windows-name"; empty: none
  std::string_view reason;
};

// Why tarvok refuses a name: what check and extract say of it.
inline constexpr std::string_view kRefusedNameReason =
    "tarvok refuses this name (it is . or .., or holds /, \\ or :)";

NameProblem name_problem(std::string_view name) noexcept;

// The name as Windows compares names, as far as ASCII goes: upper case.
constexpr char folded_char(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string folded_name(std::string_view name);

}  // namespace vok
