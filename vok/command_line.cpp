#include "command_line.hpp"

#include <algorithm>

namespace vok {

bool ParsedArgs::has(std::string_view long_name) const noexcept {
  return value(long_name).has_value();
}

std::optional<std::string_view> ParsedArgs::value(std::string_view long_name) const noexcept {
  const auto last = std::ranges::find(options.rbegin(), options.rend(), long_name,
                                     &std::pair<std::string_view, std::string_view>::first);
  if (last == options.rend()) return std::nullopt;
  return last->second;
}

namespace {

const OptionRule* find_long(std::span<const OptionRule> rules, std::string_view name) {
  const auto found = std::ranges::find(rules, name, &OptionRule::long_name);
  return found == rules.end() ? nullptr : &*found;
}

const OptionRule* find_short(std::span<const OptionRule> rules, char name) {
  if (name == 0) return nullptr;
  const auto found = std::ranges::find(rules, name, &OptionRule::short_name);
  return found == rules.end() ? nullptr : &*found;
}

}  // namespace

ParseResult parse_command_line(std::span<const char* const> args,
                               std::span<const OptionRule> rules) {
  ParseResult result;
  ParsedArgs& parsed = result.args;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(args[i]);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      if (name == "help" && equals == std::string_view::npos) {
        parsed.help = true;
        continue;
      }
      if (name == "version" && equals == std::string_view::npos) {
        parsed.version = true;
        continue;
      }
      const OptionRule* rule = find_long(rules, name);
      if (rule == nullptr) {
        result.error = "unknown option '--" + std::string(name) + "'";
        return result;
      }
      if (!rule->takes_value) {
        if (equals != std::string_view::npos) {
          result.error = "option '--" + std::string(name) + "' takes no value";
          return result;
        }
        parsed.options.emplace_back(rule->long_name, std::string_view());
      } else if (equals != std::string_view::npos) {
        parsed.options.emplace_back(rule->long_name, body.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        parsed.options.emplace_back(rule->long_name, std::string_view(args[++i]));
      } else {
        result.error = "option '--" + std::string(name) + "' needs a value";
        return result;
      }
      continue;
    }
    // One or more short options: -kv, -C DIR, -CDIR.
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const OptionRule* rule = find_short(rules, arg[at]);
      if (rule == nullptr) {
        if (arg[at] == 'h' && find_short(rules, 'h') == nullptr) {
          parsed.help = true;
          continue;
        }
        result.error = std::string("unknown option '-") + arg[at] + "'";
        return result;
      }
      if (!rule->takes_value) {
        parsed.options.emplace_back(rule->long_name, std::string_view());
        continue;
      }
      if (at + 1 < arg.size()) {
        parsed.options.emplace_back(rule->long_name, arg.substr(at + 1));
      } else if (i + 1 < args.size()) {
        parsed.options.emplace_back(rule->long_name, std::string_view(args[++i]));
      } else {
        result.error = std::string("option '-") + arg[at] + "' needs a value";
        return result;
      }
      break;
    }
  }
  return result;
}

}  // namespace vok
