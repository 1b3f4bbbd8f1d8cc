#include "member_name.hpp"

namespace tarvok {

std::string_view member_file_name(const NameWindow& window) noexcept {
  const std::string_view text = as_text(window);
  return text.substr(0, text.find('\0'));
}

bool is_acceptable_name(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace tarvok
