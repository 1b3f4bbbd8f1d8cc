/*
 * Gives each test a directory of its own and moves file contents in and out of it. A TempDir makes
 * its directory under test_root and removes it through remove_tree when it goes out of scope.
 * Names pass through utf8_path and utf8_name, so the tests can write them as UTF-8 on every
 * platform.
 */
#include "temp_dir.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

std::filesystem::path test_root() {
  return std::filesystem::temp_directory_path() / ("tarvok-tests-" + std::string(TARVOK_TEST_TREE));
}

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path root = test_root();
  std::filesystem::create_directories(root);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = root / ("tarvok-test-" + std::to_string(random()));
    // False means the name already exists, so a directory is taken only by the one that made it; a
    // clash draws another number.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

std::filesystem::path utf8_path(const std::string& text) {
  // A path made from char8_t text is read as UTF-8, while plain char text would be read in the
  // platform's own encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_name(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::filesystem::path TempDir::operator/(const std::string& name) const {
  return path_ / utf8_path(name);
}

std::error_code remove_tree(const std::filesystem::path& path) {
  std::error_code failed;
  // Tests may leave read-only directories behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path, failed);
       it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
    // is_directory follows links, so without the second test a link would change the permissions
    // of a directory outside the tree. The change comes before the iterator steps into the
    // directory, which it must be able to read.
    if (it->is_directory(failed) && !it->is_symlink(failed)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, failed);
    }
  }
  // Errors from the first pass are dropped: only what remove_all could not remove counts.
  failed.clear();
  std::filesystem::remove_all(path, failed);
  return failed;
}

// A failed removal is ignored, as a destructor must not throw.
TempDir::~TempDir() {
  (void)remove_tree(path_);
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both steps.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  write_file(path, bytes_of(text));
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, Bytes> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, Bytes> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = utf8_name(entry.path().filename());
    // Links come first, because the two tests below follow them and would record the target
    // instead.
    if (entry.is_symlink()) {
      entries[name] = bytes_of("<symlink>");
    } else if (entry.is_directory()) {
      entries[name] = bytes_of("<dir>");
    } else if (entry.is_regular_file()) {
      entries[name] = read_file(entry.path());
    } else {
      entries[name] = bytes_of("<other>");
    }
  }
  return entries;
}

}  // namespace testing_support
