/*
 * Fills a Selection from the command line: names, excluded patterns, index ranges and list files,
 * in that order. The first bad value ends the parse with a usage status, and the selection may
 * then be partly filled, so callers should use it only when nothing is returned.
 */
#include "selection_options.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "decimal.hpp"
#include "escape.hpp"

namespace vok {

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit 64 bits: "12a", "-3", "" and an overflowing number all
  // give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> parse_selection(const ParsedArgs& args, std::span<const char* const> names,
                                   std::string_view input, std::string_view command,
                                   Selection& selection, Context& context) {
  // Set before the first add(), which gets no flag of its own to tell patterns from exact names.
  if (args.has("wildcards")) selection.use_wildcards();
  for (const char* name : names) selection.add(name);
  for (const std::string_view name : args.values("member")) selection.add(std::string(name));
  for (const std::string_view pattern : args.values("exclude")) {
    selection.exclude(std::string(pattern));
  }
  for (const std::string_view value : args.values("index")) {
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view part = rest.substr(0, comma);
      const std::size_t dash = part.find('-');
      // For "3,5-9" the first part has no dash, so 3 is both ends; the second gives 5 to 9. "7-",
      // "9-5" and a trailing comma are refused.
      const auto first = number(part.substr(0, dash));
      const auto last = dash == std::string_view::npos ? first : number(part.substr(dash + 1));
      if (!first || !last || *first > *last) {
        return context.usage_error(command, "bad index '" + escaped(value) + "'");
      }
      selection.add_indexes(*first, *last);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  const bool null = args.has("null");
  for (const std::string_view list : args.values("files-from")) {
    if (list == "-" && input == "-") {
      return context.usage_error(command, "-T - and a container - cannot both be standard input");
    }
    const auto bytes = read_path_list(list, context);
    if (!bytes) return 2;
    // A view into `bytes`, which lives for one list only; names are therefore added as strings of
    // their own.
    std::string_view rest = *bytes;
    std::uint64_t line = 0;
    while (!rest.empty()) {
      const std::size_t end = rest.find(null ? '\0' : '\n');
      const std::string_view entry = rest.substr(0, end);
      // A last entry without a separator still counts.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      ++line;
      if (null) {
        // NUL-separated names are taken byte for byte. Lines are unescaped below, so that a name
        // holding a newline can be written as "\x0a".
        if (!entry.empty()) selection.add(std::string(entry));
        continue;
      }
      if (entry.empty()) continue;
      auto name = unescaped(entry);
      if (!name) {
        std::string message = "line ";
        common::append_decimal(message, line);
        context.diagnose(list, message + ": bad escape");
        return 2;
      }
      selection.add(std::move(*name));
    }
  }
  return std::nullopt;
}

}  // namespace vok
