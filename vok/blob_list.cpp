// vok blob list: the pieces that lensplit would write, without writing any.

#include <array>
#include <string>

#include "blob_input.hpp"
#include "commands.hpp"
#include "decimal.hpp"
#include "listing.hpp"
#include "piece.hpp"
#include "split_error.hpp"
#include "status.hpp"
#include "totals.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok blob list [--json] [--totals] B\n"
    "List the pieces that 'lensplit B' would write, without writing any: one\n"
    "line per piece with its number, its file name, its start and end in B.dat\n"
    "and its size. An entry where lensplit would stop ends the list.\n"
    "\n"
    "  --json      one JSON object per line: input (B, with input_hex when it is\n"
    "              not valid UTF-8), index, name (null when it is not valid\n"
    "              UTF-8, then name_hex gives its bytes), start, end, size\n"
    "  --totals    end with one line on standard error: how many pieces and\n"
    "              bytes, and how long\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when every piece was listed, 1 when B.dat or B.len cannot\n"
    "be read or an entry is one lensplit stops at, 2 for a bad command line.\n";

constexpr std::array kOptions = {OptionRule{"json", 0, false}, OptionRule{"totals", 0, false}};

// Lists the pieces of the opened blob; the status.
int list_pieces(BlobIndex& opened, const std::string& base, bool json, Context& context) {
  // A SplitError can come from any step of the walk, so the whole loop sits inside the try; lines
  // already written for earlier pieces stay written.
  try {
    std::string line;
    // The loop has no end test of its own: it leaves by a return, at the end of the index or at
    // the first entry that fails. number starts at 0 and serves both the messages and the piece's
    // file name.
    for (std::uint64_t number = 0;; ++number) {
      const auto piece = opened.reader->next();
      if (!piece) return kOk;
      // Must come before the size is taken: with a start of 10 and an end of 4, piece->end -
      // piece->start further down would not be a size.
      if (!lensplit::piece_fits(*piece, opened.blob_size)) {
        std::string message = "entry ";
        common::append_decimal(message, number);
        // Picks the reason for a piece that does not fit. With a blob of 100 bytes, start 40 and
        // end 30 gives the first message, start 40 and end 120 the second.
        message += piece->end < piece->start ? " ends before the previous end: lensplit stops there"
                                             : " ends beyond the blob: lensplit stops there";
        context.diagnose(base + ".len", message);
        return kFailed;
      }
      const std::string name = lensplit::piece_name(base, number);
      // Tested before write_line, so a piece whose name is too long is neither listed nor counted.
      if (!piece_name_fits(name)) {
        context.diagnose(base + ".len", name_too_long(number));
        return kFailed;
      }
      const ListedPiece listed{base, number, name, piece->start, piece->end};
      write_line(context.out, line, json, listed);
      context.counted(piece->end - piece->start);
    }
  } catch (const lensplit::SplitError&) {
    context.diagnose(base + ".len", "read error");
    return kFailed;
  }
}

}  // namespace

// Settles the command line first, then opens the blob, then leaves the listing to list_pieces,
// whose status becomes the exit status.
int run_blob_list(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "blob list", kUsage, context)) return *settled;
  if (parsed.args.operands.size() != 1) return context.usage_error("blob list", "one base path B is needed");
  const std::string base = parsed.args.operands.front();
  Totals totals(parsed.args.has("totals"));
  // Attached before list_pieces runs, because that is where context.counted reports each piece.
  context.attach(&totals);
  auto opened = open_blob_index(base, context);
  // open_blob_index has already said what went wrong, so only the status is left to give.
  if (!opened) return kFailed;
  const int status = list_pieces(*opened, base, parsed.args.has("json"), context);
  // Said whatever the status is: after a list that stopped early, the line covers the pieces
  // listed up to that point.
  totals.say("piece", context);
  return status;
}

}  // namespace vok
