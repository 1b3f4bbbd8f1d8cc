/*
 * Copies the mount options of a parsed command line into a request; each -o value stays one
 * string, its commas left unsplit.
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

}  // namespace vok
