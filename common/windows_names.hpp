#pragma once

// What Windows does with file names, as plain functions of the name: the
// Windows platform layer refuses what they find, `vok check` reports it,
// and tests run them on any platform.

#include <string_view>

namespace common::windows_names {

// Whether Windows takes `name` (one path component, UTF-8) as a device in
// every directory: CON, PRN, AUX, NUL, COM0-COM9 and LPT0-LPT9 (also with
// the superscript digits 1, 2 and 3), CONIN$ and CONOUT$, in any letter case,
// also followed by spaces or an extension ("NUL .txt").
bool is_device_name(std::string_view name) noexcept;

// Whether Win32 would store `name` under another name: it drops a trailing
// dot or space, so "X." and "X " would both write to "X".
bool is_rewritten_name(std::string_view name) noexcept;

// Whether `name` holds a character that no Windows file name may hold:
// < > : " / \ | ? * or a control byte (1 to 31).
bool has_forbidden_character(std::string_view name) noexcept;

// The last component of a path with `\` or `/` separators.
std::u16string_view last_component(std::u16string_view path) noexcept;
std::string_view last_component(std::string_view path) noexcept;

}  // namespace common::windows_names
