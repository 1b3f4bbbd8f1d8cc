// A build without libfuse 3: vok has no mount.

#include "mount_server.hpp"

#include "status.hpp"

namespace vok {

bool mount_available() noexcept {
  return false;
}

int serve_mount(const MountTable& /*table*/, const MountRequest& /*request*/, Context& context) {
  context.diagnose("mount", "not available in this build");
  return kBadUsage;
}

}  // namespace vok
