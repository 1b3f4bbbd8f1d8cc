// vok add: files added to a container, or put in place of the members of
// their names, the container rewritten in place.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "commands.hpp"
#include "container_edit.hpp"
#include "container_edits.hpp"
#include "escape.hpp"
#include "name_rules.hpp"
#include "pack_files.hpp"
#include "progress.hpp"
#include "status.hpp"

namespace vok {

namespace {

// Parses the command line, opens the container as an edit, adds the given files to that edit's own
// list of inputs, and has the whole written anew. The container is the first operand but is parsed
// along with the files, so it is taken out of the arguments before they go to the gathering code.
// The edit must be open before its inputs are counted, since that count is the border between the
// members already there and the files added after them. Each stage that is refused ends the run
// before the next one starts.
constexpr std::string_view kUsage =
    "Usage: vok add [--force] [--pad] [-q|-v] [-C DIR] [--name=NAME]\n"
    "               [--transform=RULE]... [-T LIST [--null] [--name-tab]] C FILE...\n"
    "Add the FILEs to the container C, taken and named as vok pack takes and\n"
    "names them (a directory is walked). A FILE whose name a member has\n"
    "already (ignoring case) takes the place of the member tarvok leaves of\n"
    "that name, in its slot; the others go after the last member. C is\n"
    "written anew under a temporary name beside it and renamed over it once\n"
    "whole, with its owner and mode; its other members are copied as they are.\n"
    "\n"
    "  --force                 edit C even where vok check finds errors in it\n"
    "  -T, --files-from=LIST   also the paths in LIST, one a line\n"
    "  --null                  LIST's paths are NUL-separated\n"
    "  --name-tab              LIST's lines are NAME, a tab, then PATH\n"
    "  -C, --directory=DIR     take the paths after it relative to DIR\n"
    "  --name=NAME             store the next FILE as the member NAME\n"
    "  --transform=RULE        name each FILE by its path with RULE applied\n"
    "  --pad                   pad each file to whole paragraphs with NUL bytes\n"
    "  -q, --quiet             say nothing of skipped or padded files\n"
    "  -v, --verbose           name each member added or replaced on standard\n"
    "                          error, and each file padded\n"
    "  --progress              show members and bytes written, the rate and the\n"
    "                          time left, on standard error\n"
    "  -h, --help              show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 when C was rewritten, 1 when a FILE is refused or cannot be\n"
    "read, C cannot be read or vok check finds an error in it, or the writing\n"
    "fails (C is left as it was), 2 for a bad command line or a C that is not\n"
    "a regular file of one link.\n";

// Each rule gives the long name, the single letter or 0 where there is none, and whether a value
// follows. The code below looks options up by the long name, so -T is found as "files-from".
constexpr std::array kOptions = {OptionRule{"force", 0, false},     OptionRule{"pad", 0, false},
                                 OptionRule{"files-from", 'T', true}, OptionRule{"null", 0, false},
                                 OptionRule{"directory", 'C', true},  OptionRule{"name", 0, true},
                                 OptionRule{"name-tab", 0, false},    OptionRule{"transform", 0, true},
                                 OptionRule{"quiet", 'q', false},     OptionRule{"verbose", 'v', false},
                                 OptionRule{"progress", 0, false}};

// The command line without its first operand, the container.
ParsedArgs without_container(const ParsedArgs& args) {
  // The parsed arguments hold the container twice, in operands and in in_order, and both copies
  // must go, or it would be gathered as a file to add to itself.
  ParsedArgs files = args;
  files.operands.erase(files.operands.begin());
  // An item with an empty option is a plain operand. The container need not be the first item: for
  // "-C dir box a.txt" the order holds the option, then box, then a.txt, and box is the one
  // removed. The options keep their places, as -C applies only to the paths after it.
  const auto first = std::ranges::find_if(files.in_order, [](const ParsedArgs::Item& item) {
    return item.option.empty();
  });
  // Erasing needs a position that exists; run_add calls this only once it knows that there is at
  // least one operand.
  files.in_order.erase(first);
  return files;
}

}  // namespace

int run_add(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "add", kUsage, context)) return *settled;
  if (parsed.args.operands.empty()) return context.usage_error("add", "no container given");
  // The container alone is enough when a list is given, as the files then come from the list.
  if (parsed.args.operands.size() < 2 && !parsed.args.has("files-from")) {
    return context.usage_error("add", "no file given");
  }
  const Notes notes{parsed.args.has("quiet"), parsed.args.has("verbose")};
  if (notes.quiet && notes.verbose) return context.usage_error("add", "-q and -v exclude each other");
  std::vector<NameTransform> rules;
  // The rules are built before the container is opened, so a malformed one is reported as a bad
  // command line with the container untouched.
  try {
    rules = transform_rules(parsed.args);
  } catch (const TransformError& error) {
    return context.usage_error("add", std::string("--transform: ") + error.what());
  }
  ContainerEdit edit(parsed.args.operands.front(), parsed.args.has("force"));
  if (const auto refused = edit.open(context)) return *refused;
  Progress progress(context, parsed.args.has("progress"));

  Inputs& inputs = edit.inputs();
  // Taken before anything is gathered into the same list: with 3 members there, the files added
  // start at index 3. Both later steps need this border.
  const std::size_t members = inputs.items().size();
  // An empty result means a bad command line. Otherwise the value goes on to take_inputs, which
  // has the last word on whether the run fails.
  const auto refused = gather_pack_files(without_container(parsed.args), rules, notes.quiet, inputs, context);
  if (!refused) return kBadUsage;
  if (!take_inputs(inputs, members, *refused, parsed.args.has("pad"), notes, context, edit.written())) return kFailed;

  const EditDone done = add_members(edit, members, notes, context);
  // Both returns give the same status; the difference is that progress is finished only for a
  // container that was really replaced.
  if (!done.committed) return done.status;
  progress.finish();
  return done.status;
}

}  // namespace vok
