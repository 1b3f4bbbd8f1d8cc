#pragma once

// The selection's options, which every selecting command takes, and the
// selection they make.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "command_line.hpp"
#include "context.hpp"
#include "selection.hpp"

namespace vok {

inline constexpr std::array kSelectionOptions = {
    OptionRule{"member", 0, true},      OptionRule{"wildcards", 0, false},
    OptionRule{"exclude", 0, true},     OptionRule{"files-from", 'T', true},
    OptionRule{"null", 0, false},       OptionRule{"index", 0, true},
};

// From the command line: `names` (operands taken as names) and the options
// above. The usage status, after saying why, when they are bad; `input` is
// the container (its "-" and -T's "-" cannot both be standard input).
std::optional<int> parse_selection(const ParsedArgs& args, std::span<const char* const> names,
                                   std::string_view input, std::string_view command,
                                   Selection& selection, Context& context);

// A command's own options followed by the selection's.
template <std::size_t N>
constexpr std::array<OptionRule, N + kSelectionOptions.size()> with_selection(
    const std::array<OptionRule, N>& own) {
  std::array<OptionRule, N + kSelectionOptions.size()> all{};
  for (std::size_t i = 0; i < N; ++i) all[i] = own[i];
  for (std::size_t i = 0; i < kSelectionOptions.size(); ++i) all[N + i] = kSelectionOptions[i];
  return all;
}

}  // namespace vok
