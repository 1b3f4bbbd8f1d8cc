// The threaded copies against one thread where POSIX systems fail on cue: a
// link in the way, file size limits, read failures, a shrinking input and
// no copy buffer through the copy-fault shim, a full disk, a small stack,
// few descriptors, a setgid directory, a default ACL.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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
    // Closing member `at`'s file fails, on whichever thread closes it: no
    // other member has its size.
    const Invocation closing{{"c.tvk"}, writes("c.tvk", f.with([&](auto& m) {
                               m[at].bytes = testing_support::pattern(80000, 6);
                             }))};
    expect_same_extraction(with_shim(closing, "closesize", 80000), "failed close" + f.where());
  }
}

TEST(CopyThreadsPosix, AFileSizeLimitOrAFailedCloseEndsTheSplitWhereOneThreadEndsIt) {
  const Bytes blob = testing_support::pattern(40 * 1000, 3);
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{39}}) {
    Invocation limited{{"B"}, both(writes("B.dat", blob),
                                   writes("B.len", index_of_pieces(at, static_cast<std::uint32_t>(
                                                                           1000 * (at + 1) + 500), 40)))};
    limited.options.file_size_limit = 1200;  // piece `at` is 1,500 bytes
    expect_same("lensplit", limited, "file size limit at " + std::to_string(at));
    limited.options.file_size_limit.reset();
    expect_same("lensplit", with_shim(limited, "closesize", 1500), "failed close at " + std::to_string(at));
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

#ifndef TESTS_UNDER_SANITIZER  // the shim's allocator is not the sanitizer's
// A worker that cannot have its copy buffer leaves the member to its turn,
// where the walking thread has one.
TEST(CopyThreadsPosix, NoCopyBufferForAWorker) {
  std::mt19937 random(11);
  Invocation r{{"c.tvk"}, writes("c.tvk", container_of(random_members(random, 50, true)))};
  testing_support::inject(r.options, "nobuffer");
  expect_same_extraction(r, "no buffer on the workers");
  const Outcome outcome = run("extract", 3, r);
  EXPECT_EQ(outcome.result.status, 0) << outcome.result.err;
  EXPECT_EQ(outcome.result.err, "");
}
#endif

// Runs the program in a mount namespace of its own, in `out` under the run's
// directory, a tmpfs of `kib` KiB; the container is ../c.tvk. What it left
// in `out` is copied out before the namespace goes.
Outcome run_on_small_disk(const std::string& program, unsigned workers, const Bytes& container,
                          unsigned kib, const std::vector<std::string>& options) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "c.tvk", container);
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "left");
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(kib) + "k tmpfs out || exit 125\n"
      "cd out && \"$@\"; status=$?; cp -p -- * ../left/ 2>/dev/null; exit $status";
  std::vector<std::string> args;
  if (::geteuid() != 0) args.emplace_back("--map-root-user");
  for (const char* part : {"--mount", "--propagation", "private", "/bin/sh", "-c"}) args.emplace_back(part);
  args.push_back(script);
  args.emplace_back("sh");
  args.emplace_back(COPY_THREADS_BINARY);
  args.push_back(program);
  args.push_back(std::to_string(workers));
  args.insert(args.end(), options.begin(), options.end());
  args.emplace_back("../c.tvk");
  RunOptions run_options;
  run_options.cwd = dir.path();
  run_options.timeout = std::chrono::seconds(120);
  return {testing_support::run_program("/usr/bin/unshare", args, run_options),
          testing_support::snapshot(dir / "left")};
}

// A full disk stops a run where one thread stops: the files made ahead take
// no space from the member whose turn it is.
TEST(CopyThreadsPosix, AFullDiskStopsWhereOneThreadStops) {
  std::mt19937 random(29);
  for (int round = 0; round < 8; ++round) {
    const Bytes container = container_of(random_members(random, 400 + random() % 200, round % 2 == 1));
    const unsigned kib = 512 + static_cast<unsigned>(random() % 2048);
    const std::vector<std::string> options =
        round % 2 == 0 ? std::vector<std::string>{} : std::vector<std::string>{"-v"};
    const std::string program = round % 2 == 0 ? "tarvok" : "extract";
    SCOPED_TRACE(program + " on " + std::to_string(kib) + " KiB, round " + std::to_string(round));
    const Outcome one = run_on_small_disk(program, 0, container, kib, options);
    if (one.result.status == 125) GTEST_SKIP() << "no tmpfs in a mount namespace here";
    ASSERT_TRUE(one.result.out.find("catch") != std::string::npos ||
                one.result.err.find("No space left on device") != std::string::npos)
        << "the disk did not fill";
    const Outcome many = run_on_small_disk(program, 4, container, kib, options);
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.err, one.result.err);
    EXPECT_EQ(many.result.status, one.result.status);
    EXPECT_TRUE(many.files == one.files);
  }
}

#ifndef TESTS_UNDER_SANITIZER  // the sanitizer's runtime needs descriptors of its own
// Under low descriptor limits: members to replace, -k, and a member that
// takes the container's own name past the first read of a long directory.
TEST(CopyThreadsPosix, FewDescriptorsWithNamesTaken) {
  std::mt19937 random(5);
  std::vector<Member> members = random_members(random, 300, true);
  members[280].name = "c.tvk";
  const Bytes container = container_of(members);
  const Prepare taken = both(writes("c.tvk", container), [](const fs::path& dir) {
    for (const char* name : {"m3", "m100", "m299", "dup1"}) {
      testing_support::write_file(dir / name, testing_support::pattern(77, 1));
    }
  });
  for (const unsigned limit : {8U, 12U, 16U, 32U}) {
    const std::string what = "ulimit -n " + std::to_string(limit);
    Invocation r{{"c.tvk"}, taken};
    r.options.open_files_limit = limit;
    expect_same("tarvok", r, what);
    r.args = {"-v", "c.tvk"};
    expect_same("extract", r, "vok extract, " + what);
    r.args = {"-k", "c.tvk"};
    expect_same("extract", r, "vok extract -k, " + what);
  }
  const Outcome outcome = run("tarvok", 3, Invocation{{"c.tvk"}, taken});
  EXPECT_EQ(outcome.result.status, 0) << outcome.result.out;
  EXPECT_TRUE(outcome.files.at("c.tvk") == members[280].bytes);
}
#endif

// Files made ahead get the modes and group that files made under their names
// get: in a setgid directory, under any umask.
TEST(CopyThreadsPosix, ModesAndGroupAsOneThreadMakesThem) {
  std::mt19937 random(13);
  const Bytes container = container_of(random_members(random, 80, false));
  std::map<unsigned, std::map<std::string, std::pair<unsigned, unsigned>>> seen;
  for (const unsigned workers : {0U, 3U}) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "c.tvk", container);
    fs::create_directory(dir / "out");
    ASSERT_EQ(::chmod((dir / "out").c_str(), 02775), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown((dir / "out").c_str(), 0, 65534), 0);
    }
    RunOptions options;
    options.cwd = dir / "out";
    options.umask = 027;
    const RunResult result = testing_support::run_program(
        COPY_THREADS_BINARY, {"tarvok", std::to_string(workers), "../c.tvk"}, options);
    ASSERT_EQ(result.status, 0) << result.out;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      struct stat info {};
      ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
      seen[workers][entry.path().filename().string()] = {info.st_mode, info.st_gid};
    }
  }
  EXPECT_EQ(seen[3], seen[0]);
  EXPECT_EQ(seen[0].at("m1").first & 07777U, 0640U);
}

// A directory with a default ACL: files made ahead get the ACL and modes
// that files made under their names get.
TEST(CopyThreadsPosix, ADefaultAclAsOneThreadGivesIt) {
  // user::rwx user:65534:r-- group::r-x mask::rwx other::---, in the
  // kernel's form: a version, then (tag, permissions, id) entries by tag.
  std::vector<std::uint8_t> acl{2, 0, 0, 0};
  const auto entry = [&acl](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    for (const unsigned value : {unsigned{tag}, unsigned{perm}}) {
      acl.push_back(static_cast<std::uint8_t>(value));
      acl.push_back(static_cast<std::uint8_t>(value >> 8U));
    }
    for (unsigned shift = 0; shift < 32; shift += 8) acl.push_back(static_cast<std::uint8_t>(id >> shift));
  };
  entry(0x01, 7, 0xFFFFFFFFU);
  entry(0x02, 4, 65534);
  entry(0x04, 5, 0xFFFFFFFFU);
  entry(0x10, 7, 0xFFFFFFFFU);
  entry(0x20, 0, 0xFFFFFFFFU);
  std::mt19937 random(17);
  const Bytes container = container_of(random_members(random, 600, false));
  std::map<unsigned, std::map<std::string, std::pair<unsigned, Bytes>>> seen;
  for (const unsigned workers : {0U, 3U}) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "c.tvk", container);
    fs::create_directory(dir / "out");
    if (::setxattr((dir / "out").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    }
    RunOptions options;
    options.cwd = dir / "out";
    const RunResult result = testing_support::run_program(
        COPY_THREADS_BINARY, {"tarvok", std::to_string(workers), "../c.tvk"}, options);
    ASSERT_EQ(result.status, 0) << result.out;
    for (const auto& file : fs::directory_iterator(dir / "out")) {
      struct stat info {};
      ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
      Bytes access(256);
      const ssize_t size = ::getxattr(file.path().c_str(), "system.posix_acl_access", access.data(), access.size());
      ASSERT_GT(size, 0) << file.path();
      access.resize(static_cast<std::size_t>(size));
      seen[workers][file.path().filename().string()] = {info.st_mode, access};
    }
  }
  ASSERT_EQ(seen[0].size(), 600U);
  EXPECT_EQ(seen[3], seen[0]);
}

}  // namespace
}  // namespace copy_threads
