/*
 * Writes a file under a temporary name beside its path, so that nothing shows at the path until
 * commit closes the temporary and renames it. Without a successful commit, the destructor closes
 * and removes it.
 */
#include "new_output.hpp"

namespace vok {

NewOutput::~NewOutput() {
  if (!committed_ && !temporary_.name.empty()) {
    (void)temporary_.file.close();
    platform::remove_file(temporary_.name.c_str());
  }
}

std::string NewOutput::setup_problem() const {
  const std::string_view base = platform::base_name(path_);
  const std::string directory = path_.substr(0, path_.size() - base.size());
  if (base.empty()) return "names no file";
  if (!directory.empty() && !platform::is_directory(directory.c_str())) {
    return "its directory does not exist";
  }
  // An early answer only: the path may come to exist later, so commit passes force_ to the rename
  // as well.
  if (!force_ && platform::exists(path_.c_str())) return "exists; --force replaces it";
  return {};
}

platform::ErrorCode NewOutput::open() noexcept {
  temporary_ = platform::create_temporary_beside(path_.c_str());
  return temporary_.file.is_open() ? 0 : temporary_.error;
}

platform::ErrorCode NewOutput::commit() noexcept {
  // Closed before the rename, so that a failure reported at closing keeps an incomplete file from
  // taking the path.
  if (!temporary_.file.close()) return platform::last_error();
  const platform::ErrorCode error =
      platform::rename_into_place(temporary_.name.c_str(), path_.c_str(), force_);
  if (error == 0) committed_ = true;
  return error;
}

}  // namespace vok
