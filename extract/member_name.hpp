#pragma once

#include <string_view>

#include "member_entry.hpp"

namespace tarvok {

// The member's file name: its window up to the first NUL byte, or all 13
// bytes when it holds none.
std::string_view member_file_name(const NameWindow& window) noexcept;

// Whether a member may be written under `name`: only a plain name inside the
// current directory, with no "/", "\" or ":", and neither "." nor "..".
bool is_acceptable_name(std::string_view name) noexcept;

}  // namespace tarvok
