/*
 * Carries an output from the first check of its name to the final rename. The expected order is
 * setup_problem(), open(), writing through file(), then commit(), or close() followed by one of
 * the renames. Both setup_problem() and rename() end in problem_with_target(); the second look is
 * there because the name may have been taken while the file was being written. The flag committed_
 * ties the rename to the destructor: until it is set, the destructor removes the temporary file
 * that open() made.
 */
#include "new_output.hpp"

namespace vok {

namespace {

// What the target of an output says against replacing it, or nothing.
std::string problem_with_target(const std::string& path, bool force) {
  switch (platform::look_at_output(path.c_str())) {
    case platform::OutputTarget::absent:
      // Absent is not enough by itself: name_is_free() has the last word, and when it says no, the
      // output is refused even with `force`.
      if (!platform::name_is_free(path.c_str())) return "not a regular file; not replaced";
      return {};
    case platform::OutputTarget::regular:
      return force ? std::string() : "exists; --force replaces it";
    case platform::OutputTarget::not_regular:
      return "not a regular file; not replaced";
    case platform::OutputTarget::linked:
      return "has other hard links; not replaced";
    case platform::OutputTarget::device_name:
      return "names a device, not a file";
    case platform::OutputTarget::rewritten_name:
      return "Windows drops a trailing dot or space from it";
    case platform::OutputTarget::alias:
      return "names an existing file under another of its names";
  }
  return {};
}

}  // namespace

NewOutput::~NewOutput() {
  // The name is forgotten only after the file is removed, so that a stop signal in between still
  // knows of it.
  if (!committed_ && !temporary_.name.empty()) {
    (void)temporary_.file.close();
    platform::remove_file(temporary_.name.c_str());
    platform::forget_temporary(temporary_.name);
  }
}

std::string NewOutput::setup_problem() const {
  const std::string_view base = platform::base_name(path_);
  // For "out/a.tar" the base is 5 of 9 bytes, which leaves "out/"; a bare name leaves nothing, and
  // the directory check below is skipped.
  const std::string directory = path_.substr(0, path_.size() - base.size());
  if (base.empty()) return "names no file";
  switch (platform::look_at_output(path_.c_str())) {
    case platform::OutputTarget::device_name:
      return "names a device, not a file";
    case platform::OutputTarget::rewritten_name:
      return "Windows drops a trailing dot or space from it";
    default:
      break;
  }
  if (!directory.empty() && !platform::is_directory(directory.c_str())) {
    return "its directory does not exist";
  }
  return problem_with_target(path_, force_);
}

platform::ErrorCode NewOutput::open() noexcept {
  temporary_ = platform::create_temporary_beside(path_.c_str(), true);
  return temporary_.file.is_open() ? 0 : temporary_.error;
}

platform::ErrorCode NewOutput::close() noexcept {
  return temporary_.file.close() ? 0 : platform::last_error();
}

std::string NewOutput::target_problem() const {
  return problem_with_target(path_, force_);
}

platform::ErrorCode NewOutput::rename(std::string& problem) noexcept {
  try {
    problem = target_problem();
  } catch (...) {
    problem = "out of memory";
  }
  if (!problem.empty()) return -1;
  return rename_unchecked();
}

platform::ErrorCode NewOutput::rename_unchecked() noexcept {
  const platform::ErrorCode error =
      platform::rename_into_place(temporary_.name.c_str(), path_.c_str(), force_);
  if (error != 0) return error;
  // Set only after success: a failed rename leaves the temporary file to the destructor.
  committed_ = true;
  platform::forget_temporary(temporary_.name);
  return 0;
}

platform::ErrorCode NewOutput::commit(std::string& problem) noexcept {
  if (const platform::ErrorCode error = close(); error != 0) return error;
  return rename(problem);
}

}  // namespace vok
