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

TEST_F(Lensplit, ABlobThatCannotBeHeldInMemoryEndsWith255) {
  // A sparse blob of 1 TiB costs no disk, and no machine here can hold it.
  testing_support::write_file(dir / "B.len", index_of({1}));
  testing_support::write_file(dir / "B.dat", Bytes{});
  fs::resize_file(dir / "B.dat", std::uintmax_t{1} << 40);
  RunOptions options;
  options.environment = {{"ASAN_OPTIONS", "allocator_may_return_null=1"}};
  const RunResult result = run({"B"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, exit_status(-1));
  EXPECT_FALSE(fs::exists(dir / "B.000"));
}

}  // namespace
}  // namespace lensplit_e2e
