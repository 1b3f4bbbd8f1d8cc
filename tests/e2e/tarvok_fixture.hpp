#pragma once

// What the tarvok end-to-end tests share: the built program run in a fresh
// directory, and the exact lines it prints.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "platform.hpp"
#include "source_file.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace tarvok_e2e {

namespace fs = std::filesystem;
using testing_support::build_container;
using testing_support::Bytes;
using testing_support::bytes_of;
using testing_support::Member;
using testing_support::pack;
using testing_support::pattern;
using testing_support::RunOptions;
using testing_support::RunResult;
using Files = std::map<std::string, Bytes>;

inline std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The 13-byte window of a name of at most 12 bytes whose next offset is
// below 2^24 paragraphs.
inline std::string window(const std::string& name) {
  std::string w = name;
  w.resize(13, '\0');
  return w;
}

inline std::string name_line(const std::string& name) {
  return "name : " + window(name) + "\n";
}

inline std::string catch_line(const std::string& message) {
  return "catch " + message + "\n";
}

inline std::string refused(const std::string& name) {
  return catch_line("Cannot open or create file '" + window(name) + "'");
}

// The platform's own text for why `path` cannot be read, as the program must
// quote it.
inline std::string read_failure(const fs::path& path) {
  const auto opened = common::SourceFile::open(testing_support::utf8_name(path).c_str(), 1);
  return platform::error_text(opened.error);
}

inline Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

class Tarvok : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = dir.path();
    return testing_support::run_program(TARVOK_BINARY, args, options);
  }

  // Writes `container` as c.tvk, runs tarvok on it and checks the output and
  // that the directory then holds exactly `files` besides the container.
  // `args` name the container; with `keeps_container` false, `files` say
  // what c.tvk holds afterwards.
  void expect_extraction(const Bytes& container, const std::string& expected_out,
                         Files expected_files, const std::string& what,
                         const std::vector<std::string>& args = {"c.tvk"},
                         bool keeps_container = true) {
    testing_support::write_file(dir / "c.tvk", container);
    const RunResult result = run(args);
    EXPECT_EQ(result.out, expected_out) << what;
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(result.status, 0) << what;
    if (keeps_container) expected_files["c.tvk"] = container;
    EXPECT_EQ(testing_support::snapshot(dir.path()), expected_files) << what;
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
  }

  testing_support::TempDir dir;
};

}  // namespace tarvok_e2e
