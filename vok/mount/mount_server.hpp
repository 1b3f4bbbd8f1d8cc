#pragma once

// Serving a mount table as a read-only file system until it is unmounted.
// Built on libfuse 3 where the build found it; elsewhere vok has no mount.

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "context.hpp"
#include "mount_table.hpp"
#include "status.hpp"

namespace vok {

// The options of libfuse's usual command line, as both mount commands take
// them.
inline constexpr std::array kMountOptions = {
    OptionRule{"foreground", 'f', false},
    OptionRule{"debug", 'd', false},
    OptionRule{"single-thread", 's', false},
    OptionRule{"options", 'o', true},
};

// The options' part of both mount commands' --help.
inline constexpr std::string_view kMountOptionsHelp =
    "  -f, --foreground     stay in the foreground until unmounted or stopped\n"
    "  -d, --debug          print libfuse's debugging output (implies -f)\n"
    "  -s, --single-thread  serve one request at a time\n"
    "  -o, --options=OPT[,OPT...]\n"
    "                       libfuse mount options, such as allow_other; the mount\n"
    "                       is read-only whatever is given\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n";

struct MountRequest {
  std::string mount_point;
  bool foreground = false;
  bool debug = false;
  bool single_thread = false;
  std::vector<std::string> options;  // given with -o, each may hold commas
};

// The request that a parsed command line makes.
MountRequest mount_request(const ParsedArgs& args, std::string mount_point);

// Where this build cannot mount at all, says so and gives the status: the
// commands ask first, before their operands.
std::optional<int> without_mount(Context& context);

// What both mount commands do first: their options and --help (the help is
// `about`, the options' help and `after`), then a build without mount; the
// status where the command ends there.
std::optional<int> settle_mount_command(const ParseResult& parsed, std::string_view command,
                                        std::string_view about, std::string_view after,
                                        Context& context);

// Mounts `table` at the request's mount point and serves it: in the
// background, returning once the mount is up, or in the foreground until
// it is unmounted or a stop signal ends it (then unmounted). The exit
// status: 0 once mounted, 1 when the mount cannot be made, 2 for options
// libfuse does not know.
int serve_mount(const MountTable& table, const MountRequest& request, Context& context);

// What both do last: the table that `fill(table)` makes (false once it has
// said why: status 1; no memory is "out of memory", status 1), served at
// `mount_point` as the command line asks.
template <typename Fill>
int fill_and_serve(const ParsedArgs& args, const char* mount_point, Context& context, Fill fill) {
  MountTable table;
  try {
    if (!fill(table)) return kFailed;
    table.finish();
  } catch (const std::bad_alloc&) {
    context.diagnose({}, "out of memory");
    return kFailed;
  }
  const MountRequest request = mount_request(args, mount_point);
  table.say_changes(request.foreground || request.debug);
  return serve_mount(table, request, context);
}

}  // namespace vok
