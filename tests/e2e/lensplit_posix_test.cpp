// lensplit end to end, in what only POSIX systems have: file size limits and
// sparse files far larger than memory.

#include "lensplit_fixture.hpp"

namespace lensplit_e2e {
namespace {

TEST_F(Lensplit, AFailingWritePrintsWriteErrorAndKeepsWhatWasWritten) {
  const Bytes blob = pattern(1000, 8);
  RunOptions options;
  options.file_size_limit = 150;
  expect_split(blob, index_of({100, 400, 500}), "file size = 1000\nB.000 size= 100\nwrite error\n",
               exit_status(-1), {{"B.000", slice(blob, 0, 100)}, {"B.001", slice(blob, 100, 250)}},
               "file size limit", options);
}

TEST_F(Lensplit, ABlobLargerThanAnyMemoryIsCutWhereItLies) {
  // A sparse blob of 1 TiB costs no disk, and no machine here could hold it.
  testing_support::write_file(dir / "B.len", index_of({1, 3}));
  testing_support::write_file(dir / "B.dat", Bytes{7, 8, 9});
  fs::resize_file(dir / "B.dat", std::uintmax_t{1} << 40);
  const RunResult result = run({"B"});
  EXPECT_EQ(result.out, "file size = 1099511627776\nB.000 size=   1\nB.001 size=   2\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::read_file(dir / "B.000"), Bytes{7});
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), (Bytes{8, 9}));
}

}  // namespace
}  // namespace lensplit_e2e
