/*
 * Puts a pending file under an output's name only once that name has been looked at again. The
 * calls go in order: the lock, the open, the caller's writes to the pending file, then the commit,
 * which finishes, renames and reports what was lost. The identity noted at the lock ties them
 * together: the rename compares it with what has the name by then, and it decides whether a
 * replacement is expected. Until a rename succeeds, the pending file goes when the object does.
 */
#include "new_output.hpp"

#include "status.hpp"

namespace vok {

namespace {

// What the target of an output says against replacing it, or nothing.
std::string problem_with_target(const std::string& path, bool force) {
  switch (platform::look_at_output(path.c_str())) {
    case platform::OutputTarget::absent:
      // The look alone does not settle it: the name must also be free, and whatever still holds it
      // counts as not regular.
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

constexpr const char* kChangedText = "changed while it was edited; not replaced";

}  // namespace

NewOutput::~NewOutput() {
  // After a successful rename the pending file is the output itself, so dropping it then would
  // undo the work.
  if (opened_ && !committed_) platform::drop_pending(pending_);
}

std::string NewOutput::setup_problem() const {
  const std::string_view base = platform::base_name(path_);
  // What precedes the base name, separator included: for "out/a.bin" the base has 5 of 9 bytes,
  // which leaves "out/".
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
  // An empty directory part means the current directory, which is not looked up.
  if (!directory.empty() && !platform::is_directory(directory.c_str())) {
    return "its directory does not exist";
  }
  return problem_with_target(path_, force_);
}

std::string NewOutput::lock() {
  if (platform::look_at_output(path_.c_str()) != platform::OutputTarget::regular) return {};
  platform::FileIdentity seen;
  if (!platform::identity_at(path_.c_str(), seen)) return {};
  platform::OpenResult opened = platform::open_to_lock(path_.c_str());
  if (opened.error == 0) {
    // Only a lock held by another edit is refused. After any other failure `lock_` stays closed
    // and the edit goes on, guarded by the identity alone.
    if (const platform::ErrorCode error = platform::lock_for_edit(opened.file); error != 0) {
      if (error == platform::edit_locked_code()) return "another edit holds it";
    } else {
      lock_ = std::move(opened.file);
    }
  }
  // The file locked is the one whose identity is kept: where the name was
  // replaced between the look and the open, the check before the rename
  // finds it.
  platform::FileIdentity locked;
  replaced_ = lock_.is_open() && platform::identity_of(lock_, locked) ? locked : seen;
  return {};
}

platform::ErrorCode NewOutput::open() noexcept {
  pending_ = platform::create_pending_beside(path_.c_str());
  opened_ = pending_.file.is_open();
  return opened_ ? 0 : pending_.error;
}

platform::ErrorCode NewOutput::finish() {
  if (lock_.is_open()) {
    // Attributes can be copied only from a file that was locked, and they go before the sync so
    // that it covers them too.
    platform::KeptAttributes kept = platform::copy_attributes(lock_, pending_.file);
    if (kept.error != 0) return kept.error;
    lost_ = std::move(kept.lost);
  }
  return platform::sync_file(pending_.file);
}

void NewOutput::say_lost(Reporter& context) const {
  if (!lost_.empty()) context.diagnose(path_, "could not keep " + lost_);
}

std::string NewOutput::target_problem() const {
  return problem_with_target(path_, force_);
}

platform::ErrorCode NewOutput::rename(std::string& problem) noexcept {
  try {
    // Building the text can throw, and this function is noexcept: the failure becomes a refusal
    // instead of ending the program.
    problem = target_problem();
  } catch (...) {
    problem = "out of memory";
  }
  if (!problem.empty()) return kRefused;
  if (!unchanged(problem)) return kChanged;
  return rename_unchecked();
}

bool NewOutput::unchanged(std::string& problem) const noexcept {
  platform::FileIdentity now;
  // Without a noted identity there is nothing to compare; `rename_unchecked` then asks for a name
  // that replaces nothing.
  if (!replaced_ || (platform::identity_at(path_.c_str(), now) && now == *replaced_)) return true;
  problem = kChangedText;
  return false;
}

platform::ErrorCode NewOutput::rename_unchecked(bool moved_aside, bool syncs_directory) noexcept {
  // The lock keeps the old file open, so it must go first where an open file cannot be renamed
  // over.
  if (!platform::renames_over_open_files()) (void)lock_.close();
  const platform::ErrorCode error =
      platform::name_pending(pending_, path_.c_str(), replaced_.has_value() && !moved_aside);
  if (error != 0) return error;
  // Set before the directory is synced: if that sync fails its code is returned, but the named
  // file stays.
  committed_ = true;
  (void)pending_.file.close();
  (void)lock_.close();
  return syncs_directory ? platform::sync_directory_of(path_.c_str()) : 0;
}

platform::ErrorCode NewOutput::commit(std::string& problem, Reporter& context) {
  if (const platform::ErrorCode error = finish(); error != 0) return error;
  const platform::ErrorCode error = rename(problem);
  if (error == 0) say_lost(context);
  return error;
}

int NewOutput::say_failure(platform::ErrorCode error, const std::string& problem, Reporter& context) const {
  // Negative codes are this class's own and come with `problem`; the others are the system's. Of
  // the two, only kRefused gives the usage status.
  context.diagnose(path_, error < 0 ? problem : platform::error_text(error));
  return error == kRefused ? kBadUsage : kFailed;
}

}  // namespace vok
