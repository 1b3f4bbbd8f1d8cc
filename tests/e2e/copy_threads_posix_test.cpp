// The threaded copies against one thread where POSIX systems fail on cue: a
// link in the way, file size limits, read failures and a shrinking input
// through the copy-fault shim, a small stack, few descriptors.

#include "copy_fault_shim.hpp"
#include "copy_threads_fixture.hpp"

namespace copy_threads {
namespace {

Invocation with_shim(Invocation r, const std::string& mode, std::size_t from) {
  testing_support::inject(r.options, mode, from);
  return r;
}

// tarvok, and vok extract (which goes on past a member it cannot write).
void expect_same_extraction(Invocation r, const std::string& what) {
  expect_same("tarvok", r, what);
  r.args.insert(r.args.begin(), "-v");
  expect_same("extract", r, "vok extract, " + what);
}

TEST(CopyThreadsPosix, EveryFailureEndsTheContainerWhereOneThreadEndsIt) {
  std::mt19937 random(7);
  const std::vector<Member> members = random_members(random, 40, false);
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{39}}) {
    const FailureAt f(members, at);
    const Bytes plain = container_of(members);
    expect_same_extraction(
        {{"c.tvk"}, both(writes("c.tvk", plain),
                         [&](const fs::path& dir) { fs::create_symlink("elsewhere", dir / f.name()); })},
        "a symbolic link in the way" + f.where());
    Invocation limited{{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) {
                         m[at].bytes = testing_support::pattern(64 << 10, 5);
                       }))};
    limited.options.file_size_limit = 32 << 10;
    expect_same_extraction(limited, "file size limit" + f.where());
    const Invocation c{{"c.tvk"}, writes("c.tvk", plain)};
    expect_same_extraction(with_shim(c, "eio", f.offset + f.size / 2), "read failure" + f.where());
    // The container shrinks, half-way into member `at`, as the first copy begins.
    expect_same_extraction(with_shim(c, "cutself", f.offset + f.size / 2), "shrink" + f.where());
  }
}

TEST(CopyThreadsPosix, AFileSizeLimitEndsTheSplitWhereOneThreadEndsIt) {
  const Bytes blob = testing_support::pattern(40 * 1000, 3);
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{39}}) {
    Invocation limited{{"B"}, both(writes("B.dat", blob),
                                   writes("B.len", index_of_pieces(at, static_cast<std::uint32_t>(
                                                                           1000 * (at + 1) + 500), 40)))};
    limited.options.file_size_limit = 1200;  // piece `at` is 1,500 bytes
    expect_same("lensplit", limited, "file size limit at " + std::to_string(at));
  }
}
// Worker threads have stacks of their own: the programs run under a small
// limit for the main one.
TEST(CopyThreadsPosix, ASmallStackLimit) {
  std::mt19937 random(3);
  Invocation r{{"c.tvk"}, writes("c.tvk", container_of(random_members(random, 60, false)))};
  r.options.stack_limit = 64 << 10;
  expect_same("tarvok", r, "ulimit -s 64");
  const Outcome outcome = run("tarvok", 3, r);
  EXPECT_EQ(outcome.result.status, 0);
  EXPECT_EQ(outcome.files.size(), 61U);
}

#ifndef TESTS_UNDER_SANITIZER  // the sanitizer's runtime needs descriptors of its own
// Under a low descriptor limit, what the threads cannot open is made in its turn.
TEST(CopyThreadsPosix, FewDescriptors) {
  std::mt19937 random(3);
  Invocation few{{"c.tvk"}, writes("c.tvk", container_of(random_members(random, 60, true)))};
  few.options.open_files_limit = 6;  // the standard three, the container, one output and one more
  expect_same("tarvok", few, "ulimit -n 6");
  const Outcome limited = run("tarvok", 3, few);
  EXPECT_EQ(limited.result.status, 0);
  EXPECT_EQ(limited.result.out.find("catch"), std::string::npos);
}
#endif

}  // namespace
}  // namespace copy_threads
