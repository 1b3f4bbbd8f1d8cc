// vok blob check: what in a split blob lensplit would stop at or leave out.

#include <array>
#include <string>

#include "blob_input.hpp"
#include "commands.hpp"
#include "decimal.hpp"
#include "listing.hpp"
#include "split_error.hpp"
#include "split_index_reader.hpp"
#include "status.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok blob check [--json] [--strict] B\n"
    "Check the split blob B (B.dat and B.len) without writing anything: one\n"
    "finding per line, with its index entry.\n"
    "\n"
    "Errors: entries below the previous end or beyond the blob, where lensplit\n"
    "stops with status 253. Notes: 1 to 3 bytes after the last whole entry of\n"
    "B.len, and bytes of B.dat after the last piece, which no piece holds.\n"
    "\n"
    "  --json      one JSON object per finding: input (with input_hex when B is\n"
    "              not valid UTF-8), entry, severity, kind, message\n"
    "  --strict    count notes as errors\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when no errors were found, 1 when some were (or notes, with\n"
    "--strict) or B.dat or B.len cannot be read, 2 for a bad command line.\n";

constexpr std::array kOptions = {OptionRule{"json", 0, false}, OptionRule{"strict", 0, false}};

}  // namespace

// Walks the index once, counting entries from 0, and reports findings as it meets them. With a
// blob of 100 bytes and ends 60, 40, 120, entry 1 is below the previous end 60, entry 2 is beyond
// the blob, and the status is kFailed.
int run_blob_check(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "blob check", kUsage, context)) return *settled;
  if (parsed.args.operands.size() != 1) return context.usage_error("blob check", "one base path B is needed");
  const std::string base = parsed.args.operands.front();
  auto opened = open_blob_index(base, context);
  if (!opened) return kFailed;
  const bool json = parsed.args.has("json");
  unsigned errors = 0;
  unsigned notes = 0;
  std::string line;
  // The error flag picks the counter as well as the severity written, so the exit status agrees
  // with the findings shown.
  const auto report = [&](std::uint64_t entry, bool error, std::string_view kind, std::string message) {
    (error ? errors : notes) += 1;
    write_line(context.out, line, json, Finding{base, "entry", entry, error, kind, std::move(message)});
  };
  std::uint64_t entries = 0;
  std::uint64_t covered = 0;  // the end of the last piece that fits
  try {
    while (const auto piece = opened->reader->next()) {
      std::string message = "ends at ";
      common::append_decimal(message, piece->end);
      // The tests form one chain, so an entry gets at most one finding, and its name is looked at
      // only when its offsets fit.
      if (piece->end < piece->start) {
        message += ", before the previous end ";
        common::append_decimal(message, piece->start);
        report(entries, true, "entry-before-previous", message + ": lensplit stops here");
      } else if (piece->end > opened->blob_size) {
        message += ", beyond the blob's ";
        common::append_decimal(message, opened->blob_size);
        report(entries, true, "entry-past-blob", message + " bytes: lensplit stops here");
      } else if (!piece_name_fits(lensplit::piece_name(base, entries))) {
        report(entries, true, "name-too-long",
               "its piece's name has more than 255 bytes: lensplit stops here");
        // The break skips the increment at the foot of the loop, so this entry is counted here.
        // Unlike a bad offset, a name that is too long ends the walk.
        ++entries;
        break;
      } else if (errors == 0) {
        // Stands still from the first error on, because lensplit stops there and writes no later
        // piece. Until then the ends never go down, so the last one is also the highest.
        covered = piece->end;
      }
      ++entries;
    }
  } catch (const lensplit::SplitError&) {
    // Findings already written go out before the diagnostic, which keeps them in order when both
    // reach one terminal.
    context.out.flush();
    context.diagnose(base + ".len", "read error");
    return kFailed;
  }
  const std::uint64_t header = lensplit::SplitIndexReader::kHeaderSize;
  // The first test keeps the unsigned subtraction from wrapping when the file is shorter than its
  // header. An index of 19 bytes leaves 11 after the header, two entries and 3 bytes over.
  if (opened->index_size > header && (opened->index_size - header) % 4 != 0) {
    std::string message;
    common::append_decimal(message, (opened->index_size - header) % 4);
    report(entries, false, "trailing-index-bytes", message + " bytes after the last whole entry are ignored");
  }
  // Left out after an error, since covered then ends at the piece before it. A blob of 100 bytes
  // with a last end of 90 gives 10; with no entries covered is 0 and the whole blob is reported.
  if (errors == 0 && opened->blob_size > covered) {
    std::string message;
    common::append_decimal(message, opened->blob_size - covered);
    message += " bytes of the blob after the last piece are in no piece";
    report(entries, false, "uncovered-bytes", std::move(message));
  }
  // With --strict a note is still written as a note; only the status changes.
  return errors != 0 || (parsed.args.has("strict") && notes != 0) ? kFailed : kOk;
}

}  // namespace vok
