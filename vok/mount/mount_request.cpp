/*
 * Turns a parsed command line into the request that serving a mount takes, and settles the cases
 * where a mount command ends before it looks at its operands.
 */
#include "mount_server.hpp"

namespace vok {

MountRequest mount_request(const ParsedArgs& args, std::string mount_point) {
  MountRequest request;
  request.mount_point = std::move(mount_point);
  request.foreground = args.has("foreground");
  request.debug = args.has("debug");
  request.single_thread = args.has("single-thread");
  for (const std::string_view option : args.values("options")) request.options.emplace_back(option);
  return request;
}

std::optional<int> settle_mount_command(const ParseResult& parsed, std::string_view command,
                                        std::string_view about, std::string_view after,
                                        Context& context) {
  const std::string usage = std::string(about).append(kMountOptionsHelp).append(after);
  // The common options come first, so that --help still answers in a build that cannot mount.
  if (const auto settled = settle_common_options(parsed, command, usage, context)) return settled;
  return without_mount(context);
}

}  // namespace vok
