// A build without libfuse 3: vok has no mount.

#include "mount_server.hpp"

#include "status.hpp"

namespace vok {

std::optional<int> without_mount(Context& context) {
  context.diagnose("mount", "not available in this build");
  return kBadUsage;
}

int serve_mount(const MountTable& /*table*/, const MountRequest& /*request*/, Context& context) {
  return *without_mount(context);
}

}  // namespace vok
