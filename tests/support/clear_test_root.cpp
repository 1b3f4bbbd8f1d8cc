// Empties this build tree's test directory (test_root()), before and after
// a test run: what killed tests left behind goes with it.

#include <filesystem>
#include <iostream>
#include <system_error>

#include "temp_dir.hpp"

int main() {
  const std::filesystem::path root = testing_support::test_root();
  std::error_code failed;
  // Read-only directories are opened up first, as TempDir does.
  for (auto it = std::filesystem::recursive_directory_iterator(root, failed);
       it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
    if (it->is_directory(failed) && !it->is_symlink(failed)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, failed);
    }
  }
  std::filesystem::remove_all(root, failed);
  if (failed) {
    std::cerr << root.string() << ": " << failed.message() << "\n";
    return 1;
  }
  return 0;
}
