// vok check: everything tarvok would refuse or trip over in a container,
// found before anything is written.

#include <array>
#include <string>
#include <new>
#include <vector>

#include "check_container.hpp"
#include "commands.hpp"
#include "container_input.hpp"
#include "container_walker.hpp"
#include "decimal.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "listing.hpp"
#include "member_name.hpp"
#include "name_keys.hpp"
#include "name_rules.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "totals.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok check [--json | -v] [-q] [--strict] [--totals] CONTAINER...\n"
    "Check each CONTAINER (\"-\" is standard input) for everything that tarvok\n"
    "would refuse or trip over, without writing anything: one finding per line,\n"
    "with its directory slot.\n"
    "\n"
    "Errors: format failures (checks 33, 39, 44 and 51), names tarvok refuses,\n"
    "name windows that are not valid UTF-8, names Windows cannot hold as given\n"
    "(device names, a trailing dot or space, < > \" | ? * or control bytes),\n"
    "names held twice or equal ignoring case (a later member replaces an earlier\n"
    "one), and offset fields with their top four bits set (they wrap).\n"
    "Notes: a 13th name byte taken from a large offset, and bytes after the last\n"
    "member beyond the paragraph that an empty last member needs.\n"
    "\n"
    "  --json      one JSON object per finding: input (with input_hex when the\n"
    "              path is not valid UTF-8), slot, severity, kind, message\n"
    "  --strict    count notes as errors\n"
    "  -q, --quiet  write no notes (with --strict they still fail the check)\n"
    "  -v, --verbose  name each member as it is checked (INPUT: slot K: member\n"
    "              NAME), in text only\n"
    "  --totals    end with one line on standard error: how many members, and\n"
    "              how long\n"
    "  --progress  show members and bytes done, the rate and the time left, on\n"
    "              standard error\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when no errors were found, 1 when some were (or notes, with\n"
    "--strict) or a container could not be read, 2 for a bad command line.\n";

constexpr std::array kOptions = {OptionRule{"json", 0, false}, OptionRule{"strict", 0, false},
                                 OptionRule{"verbose", 'v', false}, OptionRule{"quiet", 'q', false},
                                 OptionRule{"totals", 0, false}, OptionRule{"progress", 0, false}};

std::string hex32(std::uint32_t value) {
  std::string text = "0x";
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(value >> 24U), static_cast<std::uint8_t>(value >> 16U),
      static_cast<std::uint8_t>(value >> 8U), static_cast<std::uint8_t>(value)};
  append_hex(text, bytes);
  return text;
}

class Checker {
 public:
  Checker(std::string_view path, Context& context, const CheckOptions& options, const NameKeys& keys)
      : path_(path), context_(context), options_(options), keys_(keys) {}

  void error(std::uint64_t slot, std::string_view kind, std::string message) {
    ++errors_;
    report({path_, "slot", slot, true, kind, std::move(message)});
  }
  void note(std::uint64_t slot, std::string_view kind, std::string message) {
    ++notes_;
    report({path_, "slot", slot, false, kind, std::move(message)});
  }
  [[nodiscard]] unsigned errors() const noexcept { return errors_; }
  [[nodiscard]] unsigned notes() const noexcept { return notes_; }

  void check_name(std::uint64_t slot, const tarvok::NameWindow& window) {
    const std::string_view name = tarvok::member_file_name(window);
    // Escaped only for a finding: most names have none.
    const auto shown = [name] { return escaped(name); };
    if (common::valid_utf8_prefix(window) != window.size()) {
      error(slot, "invalid-utf8", shown() + ": the name window is not valid UTF-8");
    }
    if (const NameProblem problem = name_problem(name); !problem.kind.empty()) {
      error(slot, problem.kind, shown() + ": " + std::string(problem.reason));
    }
    if (name.size() == window.size()) {
      std::string message = shown() + ": its 13th name byte (";
      append_hex(message, std::span(window).last(1));
      message += ") comes from the top byte of the next offset field";
      note(slot, "thirteenth-byte", std::move(message));
    }
    if (const auto same = keys_.same_name(slot)) {
      error(slot, "duplicate-name",
            shown() + ": slot " + std::to_string(*same) + " has this name too; this member replaces it");
    } else if (const auto other = keys_.same_folded(slot)) {
      error(slot, "case-duplicate",
            shown() + ": equals the name of slot " + std::to_string(*other) +
                " ignoring case; on Windows this member replaces it");
    }
  }

  void check_field(std::uint64_t slot, std::uint32_t field) {
    if ((field >> 28U) == 0) return;
    std::string message = "the offset field " + hex32(field) + " has its top four bits set: it wraps to byte ";
    common::append_decimal(message, static_cast<std::uint32_t>(field << 4U));
    message += " of the data area";
    error(slot, "offset-wrap", std::move(message));
  }

 private:
  void report(const Finding& finding) {
    if (options_.first_error != nullptr) {
      if (finding.error && options_.first_error->empty()) append_text(*options_.first_error, finding);
    } else if (finding.error || !options_.quiet) {
      write_line(context_.out, line_, options_.json, finding);
    }
  }

 public:
  // -v: "INPUT: slot K: member NAME", as the member is checked.
  void checking(std::uint64_t slot, const tarvok::MemberEntry& entry) {
    context_.counted(entry.end >= entry.start ? entry.end - entry.start : 0);
    const tarvok::NameWindow& window = entry.window;
    if (!options_.verbose || options_.first_error != nullptr) return;
    line_.clear();
    line_ += escaped(path_);
    line_ += ": slot ";
    common::append_decimal(line_, slot);
    line_ += ": member ";
    line_ += escaped(tarvok::member_file_name(window));
    line_ += '\n';
    context_.out.write(line_);
  }

 private:

  std::string_view path_;
  Context& context_;
  const CheckOptions& options_;
  unsigned errors_ = 0;
  unsigned notes_ = 0;
  std::string line_;
  const NameKeys& keys_;
};

// The names of the directory, walked once ahead of the checks, as far as
// the walk goes.
NameKeys name_keys(tarvok::ContainerFile& container) {
  NameKeys keys;
  tarvok::ContainerWalker walker(container);
  try {
    while (const auto entry = walker.next()) keys.add(tarvok::member_file_name(entry->window));
  } catch (const tarvok::FormatError&) {
    // The checks below find it.
  }
  keys.settle();
  return keys;
}

}  // namespace

// Checks one container; the status it earns.
int check_container(const char* path, const CheckOptions& options, Context& context) {
  std::uint64_t index = 0;
  unsigned errors = 0;
  unsigned notes = 0;
  try {
    const auto container = open_container(path);
    context.expect(0, container->size());
    const NameKeys keys = name_keys(*container);
    Checker checker(path, context, options, keys);
    const auto count = [&] {
      errors = checker.errors();
      notes = checker.notes();
    };
    tarvok::ContainerWalker walker(*container);
    try {
      bool last_empty = false;
      std::uint64_t data_end = tarvok::ContainerWalker::kDataAreaStart;
      while (const auto entry = walker.next()) {
        checker.checking(index, *entry);
        checker.check_name(index, entry->window);
        if (index == 0) checker.check_field(0, entry->start_field);
        checker.check_field(index + 1, entry->end_field);
        try {
          (void)walker.member_range(*entry);
        } catch (const tarvok::FormatError& failed) {
          checker.error(index, "check-51", describe_format_failure(failed.check(), index));
        }
        last_empty = entry->start == entry->end;
        data_end = tarvok::ContainerWalker::kDataAreaStart + std::uint64_t{entry->end};
        ++index;
      }
      const std::uint64_t allowed = last_empty ? 16 : 0;
      if (index != 0 && container->size() > data_end + allowed) {
        std::string message;
        common::append_decimal(message, container->size() - data_end);
        message += " bytes after the last member are part of no member";
        checker.note(index, "trailing-bytes", std::move(message));
      }
    } catch (const tarvok::FormatError& failed) {
      const std::uint64_t slot = failed.check() == 33 ? 0 : failing_slot(failed.check(), index);
      std::string kind = "check-";
      common::append_decimal(kind, failed.check());
      checker.error(slot, kind, describe_format_failure(failed.check(), slot));
    }
    count();
    container->close();
  } catch (const tarvok::FormatError& failed) {  // check 33, as the walker is made
    const Finding finding{path, "slot", 0, true, "check-33", describe_format_failure(failed.check(), 0)};
    if (options.first_error == nullptr) {
      std::string line;
      write_line(context.out, line, options.json, finding);
    } else {
      append_text(*options.first_error, finding);
    }
    ++errors;
  } catch (...) {
    say_unreadable(path, context);
    return kFailed;
  }
  return errors != 0 || (options.strict && notes != 0) ? kFailed : kOk;
}

int run_check(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "check", kUsage, context)) return *settled;
  if (parsed.args.operands.empty()) return context.usage_error("check", "no container given");
  const CheckOptions options{parsed.args.has("json"), parsed.args.has("strict"),
                             parsed.args.has("verbose"), parsed.args.has("quiet")};
  if (options.json && options.verbose) return context.usage_error("check", "-v names members in text only, not with --json");
  Totals totals(parsed.args.has("totals"));
  Progress progress(context, parsed.args.has("progress"));
  context.attach(&totals);
  int status = kOk;
  for (const char* path : parsed.args.operands) {
    if (check_container(path, options, context) != kOk) status = kFailed;
  }
  progress.finish();
  totals.say("member", context);
  return status;
}

}  // namespace vok
