#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "data_output.hpp"
#include "output.hpp"
#include "reporter.hpp"

namespace vok {

class Progress;
class Totals;

// What a subcommand works with: data goes to `out`, diagnostics through
// `diagnose` and `usage_error` to the error stream.
class Context final : public Reporter {
 public:
  Context(DataOutput& data, common::Output& errors) noexcept : out(data), err_(errors) {}

  // "vok: WHAT: MESSAGE" (or "vok: MESSAGE" with no WHAT), WHAT escaped as
  // names are; the data written so far go out first, so that both streams
  // on one terminal or file keep their order.
  void diagnose(std::string_view what, std::string_view message) override;
  // A bad command line for `command` ("list", "blob pack"): the message and
  // where to read more. Returns the usage status.
  int usage_error(std::string_view command, std::string_view message);
  // A line of its own on the error stream, as it is (-v's names), with no
  // wait for the data output.
  void note(std::string_view line) override;

  // Counts one member, piece or file of `bytes` for --totals and
  // --progress, where the command keeps them (attach).
  void counted(std::uint64_t bytes) override;
  void attach(Totals* totals) noexcept { totals_ = totals; }
  void attach(Progress* progress) noexcept { progress_ = progress; }
  // What there is to do, for --progress: `items` (0: not known), `bytes`.
  void expect(std::uint64_t items, std::uint64_t bytes) noexcept override;
  void walked(std::uint64_t bytes) noexcept override;
  // The error stream, for what draws on it (--progress).
  common::Output& errors() noexcept { return err_; }

  DataOutput& out;

 private:
  common::Output& err_;
  Totals* totals_ = nullptr;
  Progress* progress_ = nullptr;
};

struct ParseResult;

// What every subcommand does first with its parsed command line: a usage
// error, --help (prints `usage`) and --version end it with their status.
std::optional<int> settle_common_options(const ParseResult& parsed, std::string_view command,
                                         std::string_view usage, Context& context);

// A subcommand: takes its arguments (after its name), returns the exit status.
using Command = int (*)(std::span<const char* const> args, Context& context);

// A line of a command table: what `vok --help` and `vok blob --help` list.
struct CommandEntry {
  std::string_view name;
  std::string_view summary;
  Command run;
};

// "unknown command 'NAME'", with the nearest command of `commands` where one
// is near (at most two edits, and one for every three characters typed).
std::string unknown_command(std::string_view prefix, std::string_view name,
                            std::span<const CommandEntry> commands);

// Prints "  NAME  SUMMARY" for each command, the summaries in one column.
void print_commands(common::Output& out, std::span<const CommandEntry> commands);

// The one line that --version prints.
void print_version(common::Output& out);

}  // namespace vok
