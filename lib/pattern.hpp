#pragma once

#include <string_view>

namespace vok {

// Whether `name` matches the shell pattern `pattern`, byte by byte: `*` any
// run of bytes, `?` any one byte, `[...]` one of a set (ranges `a-z`, `!` or
// `^` first to negate, `]` first to include it), and a backslash takes the
// byte after it as it is.
bool matches(std::string_view pattern, std::string_view name) noexcept;

}  // namespace vok
