#pragma once

// What the lensplit end-to-end tests share: the built program run in a fresh
// directory, and the inputs it reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace lensplit_e2e {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::exit_status;
using testing_support::pattern;
using testing_support::RunOptions;
using testing_support::RunResult;
using Files = std::map<std::string, Bytes>;

inline Bytes index_of(const std::vector<std::uint32_t>& ends) {
  return testing_support::split_index(ends);
}

inline Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

class Lensplit : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = dir.path();
    return testing_support::run_program(LENSPLIT_BINARY, args, options);
  }

  // Writes B.dat and B.len, runs lensplit B and checks its output, status and
  // the piece files left beside the inputs.
  void expect_split(const Bytes& blob, const Bytes& index, const std::string& expected_out,
                    int expected_status, Files expected_pieces, const std::string& what,
                    RunOptions options = {}) {
    testing_support::write_file(dir / "B.dat", blob);
    testing_support::write_file(dir / "B.len", index);
    const RunResult result = run({"B"}, options);
    EXPECT_EQ(result.out, expected_out) << what;
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(result.status, expected_status) << what;
    expected_pieces["B.dat"] = blob;
    expected_pieces["B.len"] = index;
    EXPECT_EQ(testing_support::snapshot(dir.path()), expected_pieces) << what;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }

  testing_support::TempDir dir;
};

}  // namespace lensplit_e2e
