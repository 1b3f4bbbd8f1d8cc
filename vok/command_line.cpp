#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vok {

bool ParsedArgs::has(std::string_view long_name) const noexcept {
  return value(long_name).has_value();
}

std::vector<std::string_view> ParsedArgs::values(std::string_view long_name) const {
  std::vector<std::string_view> found;
  for (const auto& [name, given] : options) {
    if (name == long_name) found.push_back(given);
  }
  return found;
}

std::optional<std::string_view> ParsedArgs::value(std::string_view long_name) const noexcept {
  const auto last = std::ranges::find(options.rbegin(), options.rend(), long_name,
                                     &std::pair<std::string_view, std::string_view>::first);
  if (last == options.rend()) return std::nullopt;
  return last->second;
}

namespace {

// --help and --version, known to every command.
constexpr std::array kBuiltIn = {OptionRule{"help", 'h', false}, OptionRule{"version", 0, false}};

// The rule that `name` names: exactly, or as the one rule whose name it
// begins (--dir for --directory). Null with `ambiguous` set when it begins
// several.
const OptionRule* find_long(std::span<const OptionRule> rules, std::string_view name,
                            bool& ambiguous) {
  ambiguous = false;
  const OptionRule* prefix_of = nullptr;
  for (const std::span<const OptionRule> set : {rules, std::span<const OptionRule>(kBuiltIn)}) {
    for (const OptionRule& rule : set) {
      if (rule.long_name == name) return &rule;
      if (name.empty() || !rule.long_name.starts_with(name)) continue;
      if (prefix_of != nullptr && prefix_of->long_name != rule.long_name) ambiguous = true;
      prefix_of = &rule;
    }
  }
  return ambiguous ? nullptr : prefix_of;
}

const OptionRule* find_short(std::span<const OptionRule> rules, char name) {
  if (name == 0) return nullptr;
  const auto found = std::ranges::find(rules, name, &OptionRule::short_name);
  return found == rules.end() ? nullptr : &*found;
}

}  // namespace

namespace {

// Records an option in both the lookup list and the ordered one.
void add_option(ParsedArgs& parsed, std::string_view name, std::string_view value) {
  parsed.options.emplace_back(name, value);
  parsed.in_order.push_back({name, value});
}

// Takes the long option args[i] ("--name", "--name=value", or "--name"
// with its value in args[i + 1], which moves i on); false with `error` set
// when it is bad.
bool take_long(std::span<const char* const> args, std::size_t& i,
               std::span<const OptionRule> rules, ParsedArgs& parsed, std::string& error) {
  const std::string_view body = std::string_view(args[i]).substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  bool ambiguous = false;
  const OptionRule* rule = find_long(rules, name, ambiguous);
  if (rule == nullptr) {
    error = std::string(ambiguous ? "ambiguous" : "unknown") + " option '--" + std::string(name) + "'";
    if (ambiguous) {
      // Named as getopt names them: every option the prefix begins.
      std::string candidates;
      for (const std::span<const OptionRule> set : {rules, std::span<const OptionRule>(kBuiltIn)}) {
        for (const OptionRule& candidate : set) {
          if (!candidate.long_name.starts_with(name)) continue;
          candidates += candidates.empty() ? "--" : ", --";
          candidates += candidate.long_name;
        }
      }
      error += " (could be " + candidates + ")";
    }
    return false;
  }
  if (!rule->takes_value) {
    if (equals != std::string_view::npos) {
      error = "option '--" + std::string(rule->long_name) + "' takes no value";
      return false;
    }
    if (rule->long_name == "help") {
      parsed.help = true;
    } else if (rule->long_name == "version") {
      parsed.version = true;
    } else {
      add_option(parsed, rule->long_name, std::string_view());
    }
  } else if (equals != std::string_view::npos) {
    add_option(parsed, rule->long_name, body.substr(equals + 1));
  } else if (i + 1 < args.size()) {
    add_option(parsed, rule->long_name, std::string_view(args[++i]));
  } else {
    error = "option '--" + std::string(rule->long_name) + "' needs a value";
    return false;
  }
  return true;
}

// Takes the short options of args[i] (-kv, -C DIR, -CDIR); false with
// `error` set when one is bad.
bool take_short(std::span<const char* const> args, std::size_t& i,
                std::span<const OptionRule> rules, ParsedArgs& parsed, std::string& error) {
  const std::string_view arg = args[i];
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const OptionRule* rule = find_short(rules, arg[at]);
    if (rule == nullptr) {
      if (arg[at] == 'h' && find_short(rules, 'h') == nullptr) {
        parsed.help = true;
        continue;
      }
      error = std::string("unknown option '-") + arg[at] + "'";
      return false;
    }
    if (!rule->takes_value) {
      add_option(parsed, rule->long_name, std::string_view());
      continue;
    }
    if (at + 1 < arg.size()) {
      add_option(parsed, rule->long_name, arg.substr(at + 1));
    } else if (i + 1 < args.size()) {
      add_option(parsed, rule->long_name, std::string_view(args[++i]));
    } else {
      error = std::string("option '-") + arg[at] + "' needs a value";
      return false;
    }
    break;
  }
  return true;
}

}  // namespace

ParseResult parse_command_line(std::span<const char* const> args,
                               std::span<const OptionRule> rules) {
  ParseResult result;
  ParsedArgs& parsed = result.args;
  // As getopt does: with POSIXLY_CORRECT set, the first operand ends the options.
  const bool posix_order = std::getenv("POSIXLY_CORRECT") != nullptr;  // NOLINT(concurrency-mt-unsafe)
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(args[i]);
      parsed.in_order.push_back({{}, args[i]});
      if (posix_order) options_ended = true;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const bool taken = arg.starts_with("--") ? take_long(args, i, rules, parsed, result.error)
                                             : take_short(args, i, rules, parsed, result.error);
    if (!taken) return result;
  }
  return result;
}

}  // namespace vok
