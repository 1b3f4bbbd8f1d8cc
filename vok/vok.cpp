// vok: lists, checks, picks from and makes containers and split blobs; the
// companion of tarvok and lensplit for people and scripts.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "data_output.hpp"
#include "entry.hpp"
#include "escape.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "status.hpp"

namespace {

using vok::CommandEntry;

// One table feeds the help text, the lookup in dispatch and the unknown-command message, so a
// command added here shows up in all three.
constexpr std::array kSubcommands = {
    CommandEntry{"list", "list the members of containers", vok::run_list},
    CommandEntry{"check", "find what tarvok would refuse or trip over", vok::run_check},
    CommandEntry{"cat", "write members' bytes to standard output", vok::run_cat},
    CommandEntry{"extract", "extract members as tarvok does, into a directory", vok::run_extract},
    CommandEntry{"diff", "compare members with the files of a directory", vok::run_diff},
    CommandEntry{"mount", "show containers as a read-only directory (Linux)", vok::run_mount},
    CommandEntry{"pack", "make a container from files", vok::run_pack},
    CommandEntry{"add", "add or replace members of a container, in place", vok::run_add},
    CommandEntry{"delete", "take members out of a container, in place", vok::run_delete},
    CommandEntry{"rename", "rename a member of a container, in place", vok::run_rename},
    CommandEntry{"blob", "list, check, mount and make split blobs (vok blob --help)", vok::run_blob},
};

void print_usage(common::Output& out) {
  out.write(
      "Usage: vok COMMAND [OPTION...] [ARGUMENT...]\n"
      "List, check, pick from, mount and make the containers that tarvok\n"
      "extracts and the split blobs that lensplit cuts.\n\nCommands:\n");
  vok::print_commands(out, kSubcommands);
  out.write(
      "\n"
      "  -h, --help  show this help and exit\n"
      "  --version   show the version and exit\n"
      "  --          end the options, here or after any command: what follows\n"
      "              is taken as it is, even where it begins with -\n"
      "\n"
      "'vok COMMAND --help' tells more of each. Data go to standard output,\n"
      "diagnostics to standard error as 'vok: PATH: message'. Exit status: 0 all\n"
      "good, 1 a failed input or member or a check that found errors, 2 a bad\n"
      "command line or an output that cannot be set up.\n");
}

// Returns the exit status, either its own or the one the chosen command returns. The first
// argument must be the command or an option, not the program's name.
int dispatch(std::span<const char* const> arguments, vok::Context& context) {
  // "--" before the command ends vok's own options, as anywhere else.
  if (!arguments.empty() && std::string_view(arguments.front()) == "--") {
    arguments = arguments.subspan(1);
  }
  if (arguments.empty()) return context.usage_error({}, "no command given");
  const std::string_view name = arguments.front();
  if (name == "--help" || name == "-h") {
    print_usage(context.out);
    return vok::kOk;
  }
  if (name == "--version") {
    vok::print_version(context.out);
    return vok::kOk;
  }
  // Without this, "--help=x" would be reported as an unknown command. The size test keeps the
  // index in range and comes first; "--helpful" has no '=' there and falls through to the lookup.
  for (const std::string_view flag : {"--help", "--version"}) {
    if (name.starts_with(flag) && name.size() > flag.size() && name[flag.size()] == '=') {
      return context.usage_error({}, "option '" + std::string(flag) + "' takes no value");
    }
  }
  // Only a whole, exact name matches. The command's own name is dropped before the call, so "list
  // a b" hands run_list just "a" and "b".
  const auto* command = std::ranges::find(kSubcommands, name, &CommandEntry::name);
  if (command != kSubcommands.end()) return command->run(arguments.subspan(1), context);
  return context.usage_error({}, vok::unknown_command({}, name, kSubcommands));
}

// What a stop signal writes out: the data, then the diagnostics.
void write_out_on_stop() noexcept {
  vok::DataOutput::write_out_for_signal();
  common::StandardOutput::write_out_for_signal();
}

}  // namespace

int program_main(std::span<const char* const> arguments) {
  common::StandardOutput err(common::StandardOutput::Stream::error);
  vok::DataOutput out;
  // A stop signal writes out the data, then the diagnostics, and removes
  // the temporary files of an output being made.
  err.write_out_on_stop_signal();
  platform::on_stop_signal(&write_out_on_stop);
  vok::Context context(out, err);
  // Starts as failed so that running out of memory, which leaves dispatch before it can return a
  // status, still ends in a failure.
  int status = vok::kFailed;
  try {
    status = dispatch(arguments, context);
  } catch (const std::bad_alloc&) {
    context.diagnose({}, "out of memory");
  }
  // Flushed outside the try block, so data buffered before an out-of-memory failure is still
  // written. It must come before the error is read, since a write may fail only now.
  out.flush();
  if (const platform::ErrorCode error = out.error(); error != 0) {
    // A reader that went away (| head) wanted no more: no message.
    if (!platform::is_broken_pipe(error)) {
      context.diagnose("standard output", platform::error_text(error));
    }
    // Replaces success only: a usage error or a failure already found keeps its own status. A
    // broken pipe gets here too, so it is silent but still counts as failed.
    if (status == vok::kOk) status = vok::kFailed;
  }
  // Comes last because the message about standard output above goes through this stream too.
  err.flush();
  return status;
}
