// Members and pieces copied on worker threads against the same build on one
// thread: for random inputs and for every kind of failure, at the first, a
// middle and the last member, the report, the status and the files left
// are the same.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Member;
using testing_support::RunOptions;
using testing_support::RunResult;

struct Outcome {
  RunResult result;
  std::map<std::string, Bytes> files;
};

// What a case sets up in each run's directory before the program starts.
using Prepare = std::function<void(const fs::path& dir)>;

struct Invocation {
  Invocation(std::vector<std::string> arguments, Prepare prepare)
      : args(std::move(arguments)), setup(std::move(prepare)) {}
  std::vector<std::string> args;  // after "tarvok"/"lensplit" and the thread count
  Prepare setup;
  RunOptions options;
};

Outcome run(const std::string& program, unsigned workers, const Invocation& r) {
  testing_support::TempDir dir;
  r.setup(dir.path());
  RunOptions options = r.options;
  options.cwd = dir.path();
  options.timeout = std::chrono::seconds(120);
  std::vector<std::string> args{program, std::to_string(workers)};
  args.insert(args.end(), r.args.begin(), r.args.end());
  Outcome outcome{testing_support::run_program(COPY_THREADS_BINARY, args, options),
                  testing_support::snapshot(dir.path())};
  return outcome;
}

// The threaded run leaves what the one-thread run leaves.
void expect_same(const std::string& program, const Invocation& r, const std::string& what) {
  SCOPED_TRACE(what);
  const Outcome one = run(program, 0, r);
  for (const unsigned workers : {1U, 3U}) {
    const Outcome many = run(program, workers, r);
    EXPECT_EQ(many.result.out, one.result.out) << workers;
    EXPECT_EQ(many.result.err, one.result.err) << workers;
    EXPECT_EQ(many.result.status, one.result.status) << workers;
    EXPECT_EQ(many.result.signal, one.result.signal) << workers;
    EXPECT_FALSE(many.result.timed_out);
    EXPECT_EQ(many.files.size(), one.files.size()) << workers;
    for (const auto& [name, bytes] : one.files) {
      const auto found = many.files.find(name);
      ASSERT_NE(found, many.files.end()) << workers << " " << name;
      EXPECT_TRUE(found->second == bytes) << workers << " " << name;
    }
  }
}

std::vector<Member> random_members(std::mt19937& random, std::size_t count, bool duplicates) {
  std::vector<Member> members;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t paragraphs = random() % 4 == 0 ? 0 : random() % 4096;
    std::string name = "m" + std::to_string(i);
    if (duplicates && random() % 5 == 0) name = "dup" + std::to_string(random() % 3);
    members.push_back({name, testing_support::pattern(16 * paragraphs, static_cast<unsigned>(i))});
  }
  return members;
}

Bytes container_of(const std::vector<Member>& members) {
  const std::size_t slots = members.size() + 1;
  return testing_support::pack(members, slots > 32 ? static_cast<std::uint32_t>(slots - 32) : 0);
}

Prepare writes(const std::string& name, const Bytes& bytes) {
  return [name, bytes](const fs::path& dir) { testing_support::write_file(dir / name, bytes); };
}

Prepare both(Prepare first, Prepare second) {
  return [first, second](const fs::path& dir) {
    first(dir);
    second(dir);
  };
}

TEST(CopyThreads, RandomContainersAndBlobs) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 6; ++round) {
    const std::vector<Member> members = random_members(random, 20 + random() % 80, round % 2 == 1);
    Invocation r{{"c.tvk"}, writes("c.tvk", container_of(members))};
    expect_same("tarvok", r, "container " + std::to_string(round));
    r.args = {"-v", "--exclude", "m1*", "c.tvk"};
    expect_same("extract", r, "vok extract of container " + std::to_string(round));

    Bytes blob = testing_support::pattern(random() % 300000, static_cast<unsigned>(round));
    Bytes index = testing_support::bytes_of("LENINDEX");
    std::uint32_t end = 0;
    for (int piece = 0; piece < 40; ++piece) {
      end = std::min<std::uint32_t>(static_cast<std::uint32_t>(blob.size()),
                                    end + static_cast<std::uint32_t>(random() % 20000));
      for (int i = 0; i < 4; ++i) index.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
    }
    Invocation s{{"B"}, both(writes("B.dat", blob), writes("B.len", index))};
    expect_same("lensplit", s, "blob " + std::to_string(round));
  }
  // Members over 16 MiB, copied in parts, and several containers in a row.
  const std::vector<Member> large{{"big", testing_support::pattern(40 << 20, 1)},
                                  {"small", testing_support::pattern(64, 2)},
                                  {"next", testing_support::pattern(20 << 20, 3)}};
  expect_same("tarvok", Invocation{{"a.tvk", "b.tvk"},
                            both(writes("a.tvk", container_of(large)),
                                 writes("b.tvk", container_of(random_members(random, 30, true))))},
              "large members and two containers");
}

// Each failure at the first, a middle and the last of 40 members.
TEST(CopyThreads, EveryFailureEndsTheContainerWhereOneThreadEndsIt) {
  std::mt19937 random(7);
  const std::vector<Member> members = random_members(random, 40, false);
  const std::size_t data_start = 512 + 16 * (members.size() + 1 - 32);
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{39}}) {
    const std::string name = members[at].name;
    const std::string where = " at " + std::to_string(at);
    const auto with = [&](const std::function<void(std::vector<Member>&)>& change) {
      std::vector<Member> changed = members;
      change(changed);
      return container_of(changed);
    };
    // Where member `at` begins in the container, and its size.
    std::size_t offset = data_start;
    for (std::size_t i = 0; i < at; ++i) offset += members[i].bytes.size();
    const std::size_t size = std::max<std::size_t>(members[at].bytes.size(), 16);

    const Bytes plain = container_of(members);
    const Invocation cases[] = {
        {{"c.tvk"}, writes("c.tvk", with([&](auto& m) { m[at].name = ".."; }))},
        {{"c.tvk"}, writes("c.tvk", with([&](auto& m) { m[at].name = "a/b"; }))},
        {{"c.tvk"}, both(writes("c.tvk", plain),
                         [&](const fs::path& dir) { fs::create_directory(dir / name); })},
        {{"c.tvk"}, both(writes("c.tvk", plain),
                         [&](const fs::path& dir) { fs::create_symlink("elsewhere", dir / name); })},
        {{"c.tvk"}, both(writes("c.tvk", plain), writes(name, testing_support::pattern(99, 9)))},
        {{"c.tvk"}, writes("c.tvk", with([&](auto& m) { m[at].name = "dup"; m[5].name = "dup"; }))},
        {{"c.tvk"}, writes("c.tvk", [&] {
           Bytes bytes = plain;
           bytes[16 * at + 4] = 0xff;  // the window is not UTF-8
           return bytes;
         }())},
        {{"c.tvk"}, writes("c.tvk", [&] {
           Bytes bytes = plain;
           // The member ends before it starts: check 51.
           const std::size_t next = 16 * (at + 1);
           std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(next),
                     bytes.begin() + static_cast<std::ptrdiff_t>(next) + 4, 0);
           return bytes;
         }())},
        {{"c.tvk"}, writes("c.tvk", Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(
                                                                            offset + size / 2)))},
        // The member takes the container's own name.
        {{"c.tvk"}, writes("c.tvk", with([&](auto& m) { m[at].name = "c.tvk"; }))},
    };
    int index = 0;
    for (const Invocation& c : cases) {
      const std::string what = "case " + std::to_string(index++) + where;
      expect_same("tarvok", c, what);
      // vok extract goes on past a member it cannot write, and may keep
      // what has a member's name.
      for (const char* option : {"-v", "-k", "--skip-old-files"}) {
        Invocation e = c;
        e.args = {option, "c.tvk"};
        expect_same("extract", e, std::string("vok extract ") + option + " " + what);
      }
    }

    // A write failure under a file size limit, and a read failure.
    Invocation limited{{"c.tvk"}, writes("c.tvk", with([&](auto& m) {
                  m[at].bytes = testing_support::pattern(64 << 10, 5);
                }))};
    limited.options.file_size_limit = 32 << 10;
    expect_same("tarvok", limited, "file size limit" + where);
    limited.args = {"-v", "c.tvk"};
    expect_same("extract", limited, "vok extract, file size limit" + where);
    Invocation unreadable{{"c.tvk"}, writes("c.tvk", plain)};
    unreadable.options.environment = {{"LD_PRELOAD", COPY_FAULT_SHIM},
                                      {"TARVOK_TEST_SHIM", "eio"},
                                      {"TARVOK_TEST_SHIM_FROM", std::to_string(offset + size / 2)},
                                      {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    expect_same("tarvok", unreadable, "read failure" + where);
    unreadable.args = {"-v", "c.tvk"};
    expect_same("extract", unreadable, "vok extract, read failure" + where);
    // The container shrinks, half-way into member `at`, as the first copy begins.
    Invocation shrunk{{"c.tvk"}, writes("c.tvk", plain)};
    shrunk.options.environment = unreadable.options.environment;
    shrunk.options.environment[1].second = "cutself";
    expect_same("tarvok", shrunk, "shrink" + where);
    shrunk.args = {"-v", "c.tvk"};
    expect_same("extract", shrunk, "vok extract, shrink" + where);
  }
}

TEST(CopyThreads, EveryFailureEndsTheSplitWhereOneThreadEndsIt) {
  const Bytes blob = testing_support::pattern(40 * 1000, 3);
  for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{39}}) {
    const std::string where = " at " + std::to_string(at);
    const auto index = [&](std::uint32_t bad_end, std::size_t pieces) {
      Bytes bytes = testing_support::bytes_of("LENINDEX");
      for (std::size_t piece = 0; piece < pieces; ++piece) {
        const auto end = piece == at ? bad_end : static_cast<std::uint32_t>(1000 * (piece + 1));
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
      }
      return bytes;
    };
    const auto ordinary = static_cast<std::uint32_t>(1000 * (at + 1));
    char piece_name[16];
    std::snprintf(piece_name, sizeof piece_name, "B.%03zu", at);
    const std::string name = piece_name;
    const Prepare blob_file = writes("B.dat", blob);
    const Invocation cases[] = {
        {{"B"}, both(blob_file, writes("B.len", index(50000, 40)))},  // past the blob: -3
        {{"B"}, both(blob_file, writes("B.len", [&] {                   // an index cut short: -1
           Bytes bytes = index(ordinary, at + 1);
           bytes.resize(bytes.size() - 2);
           return bytes;
         }()))},
        {{"B"}, both(both(blob_file, writes("B.len", index(ordinary, 40))),
                     [&](const fs::path& dir) { fs::create_directory(dir / name); })},
        {{"B"}, both(both(blob_file, writes("B.len", index(ordinary, 40))),
                     writes(name, testing_support::pattern(5, 5)))},
    };
    int number = 0;
    for (const Invocation& c : cases) expect_same("lensplit", c, "case " + std::to_string(number++) + where);
    Invocation limited{{"B"}, both(blob_file, writes("B.len", index(ordinary, 40)))};
    limited.options.file_size_limit = 600;
    expect_same("lensplit", limited, "file size limit" + where);
  }
}

// Worker threads have stacks of their own: the programs run under a small
// limit for the main one. Under a low descriptor limit, what the threads
// cannot open is made in its turn.
TEST(CopyThreads, ASmallStackLimitAndFewDescriptors) {
  std::mt19937 random(3);
  Invocation r{{"c.tvk"}, writes("c.tvk", container_of(random_members(random, 60, false)))};
  r.options.stack_limit = 64 << 10;
  expect_same("tarvok", r, "ulimit -s 64");
  const Outcome outcome = run("tarvok", 3, r);
  EXPECT_EQ(outcome.result.status, 0);
  EXPECT_EQ(outcome.files.size(), 61U);

  Invocation few{{"c.tvk"}, writes("c.tvk", container_of(random_members(random, 60, true)))};
  few.options.open_files_limit = 6;  // the standard three, the container, one output and one more
  expect_same("tarvok", few, "ulimit -n 6");
  const Outcome limited = run("tarvok", 3, few);
  EXPECT_EQ(limited.result.status, 0);
  EXPECT_EQ(limited.result.out.find("catch"), std::string::npos);
}

}  // namespace
