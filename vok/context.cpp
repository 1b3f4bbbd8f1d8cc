/*
 * Sends a command's messages to the error stream in step with its data and progress display, and
 * holds the small jobs that commands share. diagnose flushes the data before it writes, note does
 * not, and both first clear an attached progress display. The counting calls do nothing where no
 * Totals or Progress is attached. A command hands its parse result to settle_common_options before
 * its own work, and an empty answer means go on.
 */
#include "context.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "escape.hpp"
#include "status.hpp"
#include "progress.hpp"
#include "totals.hpp"

namespace vok {

void Context::diagnose(std::string_view what, std::string_view message) {
  out.flush();
  if (progress_ != nullptr) progress_->clear();
  err_.write("vok: ");
  if (!what.empty()) {
    err_.write(escaped(what));
    err_.write(": ");
  }
  err_.write(message);
  err_.write("\n");
  err_.flush();
}

void Context::counted(std::uint64_t bytes) {
  if (totals_ != nullptr) totals_->count(bytes);
  if (progress_ != nullptr) progress_->advance(bytes);
}

void Context::expect(std::uint64_t items, std::uint64_t bytes) noexcept {
  if (progress_ != nullptr) progress_->expect(items, bytes);
}

void Context::walked(std::uint64_t bytes) noexcept {
  if (progress_ != nullptr) progress_->walked(bytes);
}

void Context::note(std::string_view line) {
  if (progress_ != nullptr) progress_->clear();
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
  // The error comes before --help: in "--help --bad" the help flag is already set when the bad
  // option stops the parse, and it still ends as a usage error.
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

namespace {

// The edits (insert, delete, change, swap of neighbours) from `a` to `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the edits between the first i characters of `a` and the first j of `b`, so row and
  // column 0 count plain inserts and deletes.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Swapped neighbours cost one edit: "lsit" for "list" is 1, where two changes would make 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string unknown_command(std::string_view prefix, std::string_view name,
                            std::span<const CommandEntry> commands) {
  std::string message = "unknown ";
  message += prefix;
  message += "command '" + escaped(name) + "'";
  const CommandEntry* nearest = nullptr;
  // One above the limit, as the test below is strict. For a command "list", typing "lst" gets the
  // hint (1 * 3 <= 3), but "ls" does not (1 * 3 > 2).
  std::size_t best = 3;
  for (const CommandEntry& command : commands) {
    const std::size_t distance = edit_distance(name, command.name);
    if (distance < best && distance * 3 <= name.size()) {
      best = distance;
      nearest = &command;
    }
  }
  if (nearest != nullptr) message += " (did you mean '" + std::string(nearest->name) + "'?)";
  return message;
}

void print_commands(common::Output& out, std::span<const CommandEntry> commands) {
  constexpr std::size_t kColumn = 11;
  for (const CommandEntry& command : commands) {
    std::string line = "  ";
    line.append(command.name);
    // A long name still gets one space: 9 letters and the indent make 11, so the line grows to 12.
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
