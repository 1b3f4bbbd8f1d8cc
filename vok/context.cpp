#include "context.hpp"

#include <algorithm>
#include <string>

#include "command_line.hpp"
#include "escape.hpp"
#include "status.hpp"

namespace vok {

void Context::diagnose(std::string_view what, std::string_view message) {
  out.flush();
  err_.write("vok: ");
  if (!what.empty()) {
    err_.write(escaped(what));
    err_.write(": ");
  }
  err_.write(message);
  err_.write("\n");
  err_.flush();
}

void Context::note(std::string_view line) {
  err_.write(line);
  err_.write("\n");
}

int Context::usage_error(std::string_view command, std::string_view message) {
  diagnose({}, message);
  err_.write("Try 'vok ");
  if (!command.empty()) {
    err_.write(command);
    err_.write(" ");
  }
  err_.write("--help' for more information.\n");
  err_.flush();
  return kBadUsage;
}

std::optional<int> settle_common_options(const ParseResult& parsed, std::string_view command,
                                         std::string_view usage, Context& context) {
  if (!parsed.error.empty()) return context.usage_error(command, parsed.error);
  if (parsed.args.help) {
    context.out.write(usage);
    return kOk;
  }
  if (parsed.args.version) {
    print_version(context.out);
    return kOk;
  }
  return std::nullopt;
}

void print_commands(common::Output& out, std::span<const CommandEntry> commands) {
  constexpr std::size_t kColumn = 11;
  for (const CommandEntry& command : commands) {
    std::string line = "  ";
    line.append(command.name);
    line.resize(std::max(kColumn, line.size() + 1), ' ');
    line.append(command.summary);
    line.push_back('\n');
    out.write(line);
  }
}

void print_version(common::Output& out) {
  out.write("vok (tarvok-lensplit) " VOK_VERSION "\n");
}

}  // namespace vok
