// vok blob: the subcommands for split blobs, B.dat with its index B.len.

#include <algorithm>
#include <array>
#include <string_view>

#include "commands.hpp"
#include "status.hpp"

namespace vok {

namespace {

// This table serves the dispatch, the help text and the message for an unknown command, so one
// entry here adds a subcommand to all three.
constexpr std::array kBlobCommands = {
    CommandEntry{"list", "the pieces that lensplit B would write, without writing any",
                run_blob_list},
    CommandEntry{"check", "entries lensplit stops at, trailing index bytes, bytes in no piece",
                run_blob_check},
    CommandEntry{"mount", "the pieces that lensplit B would write, as a read-only directory",
                run_blob_mount},
    CommandEntry{"pack", "write B.dat and B.len from files, for lensplit to give them back",
                run_blob_pack},
};

void print_usage(common::Output& out) {
  out.write("Usage: vok blob COMMAND [OPTION...] B [FILE...]\n"
            "Work with the split blob B: B.dat, cut at the end offsets in B.len.\n\nCommands:\n");
  print_commands(out, kBlobCommands);
  out.write("\n"
            "  -h, --help  show this help and exit\n"
            "  --version   show the version and exit\n"
            "\n'vok blob COMMAND --help' tells more of each.\n");
}

}  // namespace

int run_blob(std::span<const char* const> args, Context& context) {
  if (args.empty()) return context.usage_error("blob", "no blob command given");
  const std::string_view name = args.front();
  // Only the first argument is looked at here: "vok blob --help" lists the commands, while "vok
  // blob list --help" passes --help on to run_blob_list.
  if (name == "--help" || name == "-h") {
    print_usage(context.out);
    return kOk;
  }
  if (name == "--version") {
    print_version(context.out);
    return kOk;
  }
  // The whole name must match, so a shortened one such as "li" falls through to the usage error.
  const auto* command = std::ranges::find(kBlobCommands, name, &CommandEntry::name);
  // The subcommand gets what follows its name, for "list B" just B. Dropping one argument is in
  // range because an empty list was refused above.
  if (command != kBlobCommands.end()) return command->run(args.subspan(1), context);
  return context.usage_error("blob", unknown_command("blob ", name, kBlobCommands));
}

}  // namespace vok
