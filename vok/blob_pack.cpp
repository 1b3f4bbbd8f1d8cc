// vok blob pack: B.dat and B.len from files, so that lensplit gives them back.

#include <array>
#include <string>

#include "commands.hpp"
#include "blob_writer.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "totals.hpp"

namespace vok {

namespace {

// The index described here holds ends, not sizes: files of 3 and 5 bytes give the offsets 3 and 8,
// and a piece starts where the one before it ended.
constexpr std::string_view kUsage =
    "Usage: vok blob pack [--force] [--totals] B FILE...\n"
    "Write the blob B.dat (the FILEs one after another) and its split index\n"
    "B.len (8 header bytes, then each file's end offset, 32-bit little-endian),\n"
    "so that 'lensplit B' gives the files back as B.000, B.001, ... Both are\n"
    "written under temporary names beside them and renamed into place once\n"
    "whole, together: the old pair stays until the new one is complete.\n"
    "\n"
    "  --force     replace B.dat and B.len if they are regular files\n"
    "  --totals    end with one line on standard error: how many files and\n"
    "              bytes, and how long\n"
    "  --progress  show members and bytes done, the rate and the time left, on\n"
    "              standard error\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when both were written, 1 when a FILE cannot be read or the\n"
    "files hold more than the 32-bit offsets reach (4 GiB), 2 for a bad command\n"
    "line or a B.dat or B.len that exists without --force or is not a regular\n"
    "file of its own.\n";

constexpr std::array kOptions = {OptionRule{"force", 0, false}, OptionRule{"totals", 0, false},
                                 OptionRule{"progress", 0, false}};

}  // namespace

// Checks the command line and hands the work to write_blob; what is left here is to turn its
// result into an exit status and the closing lines on standard error.
int run_blob_pack(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "blob pack", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  // Two operands are the least that make sense: the first is B, the rest are files.
  if (operands.size() < 2) return context.usage_error("blob pack", "a base path B and at least one file are needed");
  const std::string base = operands.front();
  const bool force = parsed.args.has("force");
  Totals totals(parsed.args.has("totals"));
  Progress progress(context, parsed.args.has("progress"));
  // Has to precede write_blob, the one step here that does the work the totals describe.
  context.attach(&totals);
  // subspan(1) drops B and keeps the order given: for operands B x y the files are x, then y, so x
  // is the one that comes back as B.000.
  const BlobWritten written = write_blob(base, std::span(operands).subspan(1), force, context);
  // Without a whole result the command ends here with write_blob's status, and neither finishes
  // the progress display nor says totals.
  if (!written.whole) return written.status;
  const int status = written.status;
  progress.finish();
  // A whole result may still carry a status other than kOk. The progress display is finished in
  // that case too, but the totals line is kept for full success.
  if (status == kOk) totals.say("file", context);
  return status;
}

}  // namespace vok
