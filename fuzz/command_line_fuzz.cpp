// vok's command-line parser over arbitrary arguments (the input split at
// NUL bytes), with option tables of the kinds the commands use: it never
// crashes, and what it accepts is consistent with the table.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "require.hpp"

namespace {

constexpr std::array kExtract = {vok::OptionRule{"directory", 'C', true}, vok::OptionRule{"keep-old-files", 'k', false},
                                 vok::OptionRule{"skip-old-files", 0, false}, vok::OptionRule{"verbose", 'v', false},
                                 vok::OptionRule{"member", 0, true}, vok::OptionRule{"files-from", 'T', true}};
constexpr std::array kMount = {vok::OptionRule{"foreground", 'f', false}, vok::OptionRule{"debug", 'd', false},
                               vok::OptionRule{"single-thread", 's', false}, vok::OptionRule{"options", 'o', true}};
constexpr std::array kJson = {vok::OptionRule{"json", 0, false}, vok::OptionRule{"strict", 0, false}};

void check(std::span<const char* const> args, std::span<const vok::OptionRule> rules) {
  const vok::ParseResult parsed = vok::parse_command_line(args, rules);
  if (!parsed.error.empty()) return;
  const auto operands_in_order =
      std::ranges::count_if(parsed.args.in_order, [](const auto& item) { return item.option.empty(); });
  FUZZ_REQUIRE(static_cast<std::size_t>(operands_in_order) == parsed.args.operands.size());
  // Every operand is one of the arguments, as given.
  for (const char* operand : parsed.args.operands) {
    FUZZ_REQUIRE(std::ranges::find(args, operand) != args.end());
  }
  // Every option is in the table, with a value only where it takes one.
  for (const auto& [name, value] : parsed.args.options) {
    const auto rule = std::ranges::find(rules, name, &vok::OptionRule::long_name);
    FUZZ_REQUIRE(rule != rules.end());
    FUZZ_REQUIRE(rule->takes_value || value.empty());
    FUZZ_REQUIRE(parsed.args.has(name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  std::vector<const char*> args(words.size());
  std::ranges::transform(words, args.begin(), [](const std::string& each) { return each.c_str(); });
  check(args, kExtract);
  check(args, kMount);
  check(args, kJson);
  check(args, {});
  return 0;
}
