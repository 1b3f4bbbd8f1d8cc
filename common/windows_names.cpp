/*
 * Tests file names by their text alone against the rules of Windows, and cuts the last component
 * from a path. Nothing here asks the system, so the answers do not depend on the platform or on
 * which files exist. is_device_name reduces a name to its stem and compares that with the reserved
 * names; the other tests look at the name as it stands.
 */
#include "windows_names.hpp"

#include <algorithm>
#include <array>

namespace common::windows_names {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 characters stay as
// they are.
char upper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Folds `text` only: `upper_case` must already be in capitals.
bool equals_ignoring_case(std::string_view text, std::string_view upper_case) noexcept {
  if (text.size() != upper_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upper(text[i]) != upper_case[i]) return false;
  }
  return true;
}

// A digit after COM or LPT: 0 to 9, or a superscript 1, 2 or 3 in UTF-8.
bool is_port_number(std::string_view rest) noexcept {
  if (rest.size() == 1) return rest[0] >= '0' && rest[0] <= '9';
  constexpr std::array<std::string_view, 3> kSuperscripts = {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};
  return std::ranges::find(kSuperscripts, rest) != kSuperscripts.end();
}

}  // namespace

bool is_device_name(std::string_view name) noexcept {
  // Cuts at the first dot, so "con.tar.gz" leaves "con"; without a dot, npos takes the whole name.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::ranges::any_of(kDevices, [stem](std::string_view device) {
        return equals_ignoring_case(stem, device);
      })) {
    return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  // The number must be all that follows the prefix: "COM10" leaves "10", which is no port number.
  return (equals_ignoring_case(prefix, "COM") || equals_ignoring_case(prefix, "LPT")) &&
         is_port_number(stem.substr(3));
}

bool is_rewritten_name(std::string_view name) noexcept {
  // The empty test comes first because back() needs a character.
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

bool has_forbidden_character(std::string_view name) noexcept {
  return std::ranges::any_of(name, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // A NUL byte matches neither test.
    return (byte >= 1 && byte <= 31) || std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos;
  });
}

std::u16string_view last_component(std::u16string_view path) noexcept {
  const std::size_t separator = path.find_last_of(u"\\/");
  // A path that ends in a separator gives an empty component.
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

std::string_view last_component(std::string_view path) noexcept {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace common::windows_names
