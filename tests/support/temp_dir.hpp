#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "container_builder.hpp"

namespace testing_support {

// A fresh directory, removed with everything in it at the end of the test.
// Where this build tree's tests make their directories: one parent, named
// after the build tree, that the run empties before and after (a killed
// test leaves nothing behind for long, and no other tree's run touches it).
std::filesystem::path test_root();

// Removes `path` with all it holds, read-only directories included; what
// the removal failed with, if it did.
std::error_code remove_tree(const std::filesystem::path& path);

// A fresh directory under test_root(), removed with all it holds.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8, on every platform.
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Paths from and to UTF-8 text, whatever the platform's own encoding.
std::filesystem::path utf8_path(const std::string& text);
std::string utf8_name(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);
Bytes read_file(const std::filesystem::path& path);

// Every entry directly in `dir` (names to contents; a non-regular entry reads
// as "<symlink>", "<dir>" or "<other>"), for comparing what a run left.
std::map<std::string, Bytes> snapshot(const std::filesystem::path& dir);

}  // namespace testing_support
