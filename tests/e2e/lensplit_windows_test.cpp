// lensplit end to end, in what only Windows has: base paths that name devices.

#include "lensplit_fixture.hpp"

namespace lensplit_e2e {
namespace {

TEST_F(Lensplit, ABasePathThatNamesADeviceEndsWith255UnopenedAndSilent) {
  // AUX.dat, NUL.dat and COM1.len name devices in every directory: reading
  // one may never end, or give nothing.
  for (const std::string base : {"aux", "NUL", "com1", "sub/CON"}) {
    const RunResult result = run({base});
    EXPECT_EQ(result.out, "") << base;
    EXPECT_EQ(result.status, exit_status(-1)) << base;
  }
}

}  // namespace
}  // namespace lensplit_e2e
