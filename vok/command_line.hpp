#pragma once

// GNU-style command lines: long options (--name, --name=value, --name value,
// and any prefix that names one option only), short ones (-x, bundled -kv,
// -C DIR, -CDIR), options and operands in any order unless POSIXLY_CORRECT
// is set (then the first operand ends the options), "--" ends the options,
// and "-" alone is an operand.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vok {

struct OptionRule {
  std::string_view long_name;
  char short_name = 0;  // 0: none
  bool takes_value = false;
};

class ParsedArgs {
 public:
  [[nodiscard]] bool has(std::string_view long_name) const noexcept;
  // The value given last for the option, if it was given.
  [[nodiscard]] std::optional<std::string_view> value(std::string_view long_name) const noexcept;
  // Every value given for the option, in order.
  [[nodiscard]] std::vector<std::string_view> values(std::string_view long_name) const;

  std::vector<std::pair<std::string_view, std::string_view>> options;  // long name, value
  std::vector<const char*> operands;
  // Options and operands as they came, for commands where order matters:
  // an operand has an empty `option`.
  struct Item {
    std::string_view option;
    std::string_view value;  // the option's value, or the operand
  };
  std::vector<Item> in_order;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  ParsedArgs args;
  std::string error;  // not empty: the usage error
};

// Parses `args` against `rules`; --help and --version are always known.
ParseResult parse_command_line(std::span<const char* const> args,
                               std::span<const OptionRule> rules);

}  // namespace vok
