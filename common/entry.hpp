#pragma once

#include <span>

// Each program defines this; the platform's entry point calls it with the
// arguments after the program's name, as UTF-8 text, and exits with what it
// returns.
int program_main(std::span<const char* const> arguments);
