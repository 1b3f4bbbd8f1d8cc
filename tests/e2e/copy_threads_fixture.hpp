#pragma once

// What the tests of the threaded copies share: a run of tarvok, lensplit or
// vok extract through the tests' driver, with its copies on worker threads or
// on one, and the comparison of the two.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace copy_threads {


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

inline Outcome run(const std::string& program, unsigned workers, const Invocation& r) {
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

// The threaded run leaves what the one-thread run leaves, on each of
// `counts` workers (past four, workers copy only members of 1 MiB or more).
inline void expect_same(const std::string& program, const Invocation& r, const std::string& what,
                        std::initializer_list<unsigned> counts = {1U, 3U}) {
  SCOPED_TRACE(what);
  const Outcome one = run(program, 0, r);
  for (const unsigned workers : counts) {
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

inline std::vector<Member> random_members(std::mt19937& random, std::size_t count, bool duplicates) {
  std::vector<Member> members;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t paragraphs = random() % 4 == 0 ? 0 : random() % 4096;
    std::string name = "m" + std::to_string(i);
    if (duplicates && random() % 5 == 0) name = "dup" + std::to_string(random() % 3);
    members.push_back({name, testing_support::pattern(16 * paragraphs, static_cast<unsigned>(i))});
  }
  return members;
}

inline Bytes container_of(const std::vector<Member>& members) {
  const std::size_t slots = members.size() + 1;
  return testing_support::pack(members, slots > 32 ? static_cast<std::uint32_t>(slots - 32) : 0);
}

inline Prepare writes(const std::string& name, const Bytes& bytes) {
  return [name, bytes](const fs::path& dir) { testing_support::write_file(dir / name, bytes); };
}

inline Prepare both(Prepare first, Prepare second) {
  return [first, second](const fs::path& dir) {
    first(dir);
    second(dir);
  };
}

// Member `at` of `members`, for the cases that make it fail: where its bytes
// begin in their container, its size (at least one paragraph), and the
// container with a change made to its members.
struct FailureAt {
  FailureAt(const std::vector<Member>& all, std::size_t index) : members(all), at(index) {
    offset = 512 + 16 * (members.size() + 1 > 32 ? members.size() + 1 - 32 : 0);
    for (std::size_t i = 0; i < at; ++i) offset += members[i].bytes.size();
    size = std::max<std::size_t>(members[at].bytes.size(), 16);
  }
  [[nodiscard]] Bytes with(const std::function<void(std::vector<Member>&)>& change) const {
    std::vector<Member> changed = members;
    change(changed);
    return container_of(changed);
  }
  [[nodiscard]] std::string name() const { return members[at].name; }
  [[nodiscard]] std::string where() const { return " at " + std::to_string(at); }

  std::vector<Member> members;
  std::size_t at;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A blob of 40 pieces of 1,000 bytes and its index, with piece `at` ending
// at `bad_end` and the index cut after `pieces` entries.
inline Bytes index_of_pieces(std::size_t at, std::uint32_t bad_end, std::size_t pieces) {
  std::vector<std::uint32_t> ends;
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    ends.push_back(piece == at ? bad_end : static_cast<std::uint32_t>(1000 * (piece + 1)));
  }
  return testing_support::split_index(ends);
}

inline std::string piece_name(std::size_t number) {
  std::string digits = std::to_string(number);
  return "B." + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

}  // namespace copy_threads
