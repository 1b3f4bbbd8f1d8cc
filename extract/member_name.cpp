#include "member_name.hpp"

#include <algorithm>

namespace tarvok {

std::string_view member_file_name(const NameWindow& window) noexcept {
  const std::string_view text = as_text(window);
  return text.substr(0, text.find('\0'));
}

bool is_acceptable_name(std::string_view name) noexcept {
  // One pass over at most 13 bytes: cheaper than a search per character.
  const bool leaves_directory = std::ranges::any_of(
      name, [](char c) { return c == '/' || c == '\\' || c == ':'; });
  return !name.empty() && name != "." && name != ".." && !leaves_directory;
}

}  // namespace tarvok
