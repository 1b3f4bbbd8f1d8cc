// vok pack: a new container that tarvok extracts to exactly the given files.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "container_writer.hpp"
#include "decimal.hpp"
#include "escape.hpp"
#include "name_rules.hpp"
#include "name_transform.hpp"
#include "new_output.hpp"
#include "pack_files.hpp"
#include "platform.hpp"
#include "selection.hpp"
#include "source_file.hpp"
#include "progress.hpp"
#include "status.hpp"
#include "totals.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok pack [-o CONTAINER] [--pad] [--force] [-q|-v] [--totals] [-C DIR] [--name=NAME]\n"
    "                [--transform=RULE]... [-T LIST [--null] [--name-tab]] FILE...\n"
    "Write a new container holding the FILEs, named by their base names, that\n"
    "tarvok extracts to exactly these files; to standard output unless -o is\n"
    "given. A directory is walked: its regular files are taken, depth first in\n"
    "bytewise order of names; links, devices, FIFOs and sockets are skipped and\n"
    "said. What the format cannot hold exactly is refused, all in one pass, and\n"
    "then nothing is written: a name over 12 bytes, a name that tarvok refuses\n"
    "or Windows cannot hold, names held twice (also ignoring case), more data\n"
    "than the 32-bit paragraph offsets reach, a 12-byte name whose next offset\n"
    "would give it a 13th byte, and a size that is not a whole number of 16-byte\n"
    "paragraphs.\n"
    "\n"
    "  -o, --output=CONTAINER  write CONTAINER (under a temporary name beside it,\n"
    "                          renamed into place once it is whole); \"-\" is\n"
    "                          standard output\n"
    "  --force                 replace CONTAINER if it is a regular file\n"
    "  -T, --files-from=LIST   also the paths in LIST, one a line as they are (an\n"
    "                          empty line is skipped; \"-\": standard input)\n"
    "  --null                  LIST's paths are NUL-separated\n"
    "  --name-tab              LIST's lines are NAME, a tab, then PATH: PATH is\n"
    "                          stored as the member NAME\n"
    "  -C, --directory=DIR     take the paths after it (and in lists after it)\n"
    "                          relative to DIR\n"
    "  --name=NAME             store the next FILE as the member NAME\n"
    "  --transform=RULE        name each FILE by its path as given, with RULE\n"
    "                          applied (s/REGEX/REPLACEMENT/FLAGS as tar takes it,\n"
    "                          flags g, i, x and a number; repeatable, in order)\n"
    "  --pad                   pad each file to whole paragraphs with NUL bytes\n"
    "                          (said in one line) instead of refusing it\n"
    "  -q, --quiet             say nothing of skipped or padded files\n"
    "  -v, --verbose           name each member on standard error as it is\n"
    "                          written, and each file padded\n"
    "  --totals                end with one line on standard error: how many\n"
    "                          members and bytes were written, and how long\n"
    "  --progress              show members and bytes done, the rate and the\n"
    "                          time left, on standard error\n"
    "  -h, --help              show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Only a regular file of one link is ever replaced; a container is never\n"
    "written to a terminal. Exit status: 0 when the container was written, 1\n"
    "when a FILE could not be read or is refused or the output fails (nothing\n"
    "is left), 2 for a bad command line, a CONTAINER that exists without\n"
    "--force, or one that is not a regular file of its own.\n";

// The second field is the one-letter form, 0 where an option has only its long name; the third
// says whether it takes a value. run_pack looks options up by these exact strings, so a name
// changed here must be changed there too.
constexpr std::array kOptions = {OptionRule{"output", 'o', true},     OptionRule{"force", 0, false},
                                 OptionRule{"pad", 0, false},          OptionRule{"files-from", 'T', true},
                                 OptionRule{"null", 0, false},         OptionRule{"directory", 'C', true},
                                 OptionRule{"name", 0, true},          OptionRule{"name-tab", 0, false},
                                 OptionRule{"transform", 0, true},     OptionRule{"quiet", 'q', false},
                                 OptionRule{"verbose", 'v', false},    OptionRule{"totals", 0, false},
                                 OptionRule{"progress", 0, false}};

}  // namespace

// Works in stages: the command line, the output path, the gathering of files, the checks over
// them, and only then the writing. The temporary file is made by output->open() after the last
// check, so a refused pack returns before one exists. A new check belongs above that call to keep
// this so.
int run_pack(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "pack", kUsage, context)) return *settled;
  std::vector<NameTransform> rules;
  try {
    // A RULE that cannot be taken throws here, before the output path or an input file is looked
    // at, and so ends as a usage error.
    rules = transform_rules(parsed.args);
  } catch (const TransformError& error) {
    return context.usage_error("pack", std::string("--transform: ") + error.what());
  }
  // A -T list counts as input even if it turns out to hold no paths: that shows only after
  // gathering, and ends below with kFailed instead of a usage error.
  if (parsed.args.operands.empty() && !parsed.args.has("files-from")) {
    return context.usage_error("pack", "no file given");
  }
  const Notes notes{parsed.args.has("quiet"), parsed.args.has("verbose")};
  if (notes.quiet && notes.verbose) return context.usage_error("pack", "-q and -v exclude each other");
  // Stays empty for standard output, which is both no -o and "-o -"; the later steps test it to
  // choose between the two ways of writing.
  std::optional<NewOutput> output;
  const auto output_path = parsed.args.value("output");
  if (output_path && *output_path != "-") {
    output.emplace(std::string(*output_path), parsed.args.has("force"));
    // A problem with the path counts as a bad command line (kBadUsage), a failing lock() as a
    // failed run (kFailed). The path is looked at first, so its status wins where both would fail.
    if (const std::string problem = output->setup_problem(); !problem.empty()) {
      context.diagnose(output->path(), problem);
      return kBadUsage;
    }
    if (const std::string problem = output->lock(); !problem.empty()) {
      context.diagnose(output->path(), problem);
      return kFailed;
    }
  } else if (platform::standard_output_is_terminal()) {
    context.diagnose({}, "refusing to write a container to a terminal");
    return kBadUsage;
  }
  Inputs inputs;
  // Nothing back means a list could not be read, a usage error already said. A count, even above
  // 0, lets the run go on, so that the files that were taken are still checked and their problems
  // come out in the same pass.
  const auto refused = gather_pack_files(parsed.args, rules, notes.quiet, inputs, context);
  if (!refused) return kBadUsage;
  // Only an empty result without refusals is said here. If 2 files were given and both refused,
  // the count of 2 goes on to take_inputs instead, since "no file to pack" would be the wrong
  // reason.
  if (inputs.items().empty() && *refused == 0) {
    context.diagnose({}, "no file to pack: the lists and directories given hold none");
    return kFailed;
  }
  if (!take_inputs(inputs, 0, *refused, parsed.args.has("pad"), notes, context,
                   output ? output->replaced() : std::nullopt)) {
    return kFailed;
  }
  if (!directory_holds(inputs, context)) return kFailed;

  // Tells two failures of write_container apart: where it returns false with a code here, the
  // output failed and the code is reported below; where this is still 0, run_pack adds no message
  // and just returns kFailed.
  platform::ErrorCode write_error = 0;
  Totals totals(parsed.args.has("totals"));
  // Its clock starts at construction, so the time spent gathering and checking files does not
  // lower the rate shown. It also attaches itself to the context, and so stands before the calls
  // that are handed only the context.
  Progress progress(context, parsed.args.has("progress"));
  expect_inputs(inputs, context);
  context.attach(&totals);
  if (!output) {
    platform::File* out = context.out.file();
    if (out == nullptr) return kFailed;
    if (write_container(inputs, notes.verbose, *out, write_error, context)) {
      progress.finish();
      totals.say("member", context);
      return kOk;
    }
    if (write_error != 0) context.out.copy_failed(write_error);
    return kFailed;
  }
  if (const platform::ErrorCode error = output->open(); error != 0) {
    context.diagnose(output->path(), platform::error_text(error));
    return kFailed;
  }
  // Returning before commit() is enough to clean up: NewOutput removes its temporary file when it
  // goes out of scope, and a container already under that name is left as it was.
  if (!write_container(inputs, notes.verbose, output->file(), write_error, context)) {
    if (write_error != 0) context.diagnose(output->path(), platform::error_text(write_error));
    return kFailed;
  }
  std::string problem;
  if (const platform::ErrorCode error = output->commit(problem, context); error != 0) {
    return output->say_failure(error, problem, context);
  }
  // Comes after commit(), so the closing progress line and the totals are not printed for a
  // container that never got its name.
  progress.finish();
  totals.say("member", context);
  return kOk;
}

}  // namespace vok
