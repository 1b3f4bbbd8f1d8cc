/*
 * Each runner starts one built binary in the fixture's temporary directory unless the caller names
 * another, and the file helpers resolve names against that same directory, so tests can pass bare
 * file names to the programs.
 */
#pragma once

// What the vok end-to-end tests share: the built programs run in a fresh
// directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace vok_e2e {

namespace fs = std::filesystem;
using testing_support::build_container;
using testing_support::Bytes;
using testing_support::bytes_of;
using testing_support::pack;
using testing_support::pattern;
using testing_support::RunOptions;
using testing_support::RunResult;
using Files = std::map<std::string, Bytes>;

// Copies by length, so a zero byte does not end the text and bytes that are not valid UTF-8 stay
// as they are.
inline std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

class Vok : public ::testing::Test {
 protected:
  RunResult vok(const std::vector<std::string>& args, RunOptions options = {}) {
    // A cwd set by the caller wins; `options` is a by-value copy, so the default never reaches the
    // caller's object.
    if (options.cwd.empty()) options.cwd = dir.path();
    return testing_support::run_program(VOK_BINARY, args, options);
  }
  RunResult tarvok(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    return testing_support::run_program(TARVOK_BINARY, args, options);
  }
  RunResult lensplit(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    return testing_support::run_program(LENSPLIT_BINARY, args, options);
  }
  void write(const std::string& name, const Bytes& bytes) { testing_support::write_file(dir / name, bytes); }
  Bytes read(const std::string& name) { return testing_support::read_file(dir / name); }

  // GoogleTest builds a new fixture object for each test, so files last across the runs within one
  // test but are not shared with the next.
  testing_support::TempDir dir;
};

}  // namespace vok_e2e
