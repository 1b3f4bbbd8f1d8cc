// Empties this build tree's test directory (test_root()), before and after
// a test run: what killed tests left behind goes with it.

#include <iostream>

#include "temp_dir.hpp"

int main() {
  const std::filesystem::path root = testing_support::test_root();
  if (const std::error_code failed = testing_support::remove_tree(root)) {
    std::cerr << root.string() << ": " << failed.message() << "\n";
    return 1;
  }
  return 0;
}
