/*
 * Reports the first rule that a name breaks, tarvok's own before those of Windows, so a name that
 * breaks several gets one kind and one reason.
 */
#include "name_rules.hpp"

#include <algorithm>

#include "member_name.hpp"
#include "windows_names.hpp"

namespace vok {

NameProblem name_problem(std::string_view name) noexcept {
  namespace names = common::windows_names;
  if (!tarvok::is_acceptable_name(name)) {
    return {"refused-name", kRefusedNameReason};
  }
  if (names::is_device_name(name)) return {"windows-name", "Windows takes this name for a device"};
  if (names::is_rewritten_name(name)) {
    return {"windows-name", "Windows drops a trailing dot or space from it"};
  }
  if (names::has_forbidden_character(name)) {
    return {"windows-name", "Windows file names cannot hold < > \" | ? * or control bytes"};
  }
  return {};
}

// Keeps the length and changes only a to z: "File.txt" becomes "FILE.TXT", and bytes above ASCII
// stay.
std::string folded_name(std::string_view name) {
  std::string folded(name);
  std::ranges::transform(folded, folded.begin(), folded_char);
  return folded;
}

}  // namespace vok
