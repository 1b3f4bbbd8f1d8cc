#pragma once

#include <optional>
#include <string>

#include "platform.hpp"
#include "reporter.hpp"

namespace vok {

// An output file that appears under its name only once it is whole, by the
// one protocol every output that replaces a file or is made beside a name
// follows: what has the name is locked for the whole edit (a second edit is
// refused at once, not waited for); the new file is nameless until its turn
// where the file system allows (else under a temporary name beside it,
// removed when this object goes and by a stop signal); it takes the old
// file's owner, group, mode and extended attributes as far as the user may
// (saying what it could not keep), is synced, and is named only where the
// name still names the file that was read (the same file, size and times),
// over it at once, or for a new output only where nothing has the name by
// then; then the directory is synced. Only a regular file of one link is
// ever replaced, and only with `force`.
class NewOutput {
 public:
  NewOutput(std::string path, bool force) : path_(std::move(path)), force_(force) {}
  NewOutput(const NewOutput&) = delete;
  NewOutput& operator=(const NewOutput&) = delete;
  NewOutput(NewOutput&&) = delete;
  NewOutput& operator=(NewOutput&&) = delete;
  ~NewOutput();

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // Why the output cannot be written (its directory is missing, something
  // other than a plain file has the name, or a file has it without
  // `force`), or nothing: checked before any input is read, so that the
  // command can end with the usage status.
  [[nodiscard]] std::string setup_problem() const;

  // Locks what has the name (a regular file) and notes which file it is,
  // before it is read: "another edit holds it" where another edit has the
  // lock, else nothing (nothing there, or a file that cannot be opened to
  // be locked, is not refused here).
  std::string lock();
  // The file that had the name when it was locked, where one had it.
  [[nodiscard]] const std::optional<platform::FileIdentity>& replaced() const noexcept { return replaced_; }

  // Makes the new file; the system's code when that fails, else 0.
  platform::ErrorCode open() noexcept;
  platform::File& file() noexcept { return pending_.file; }
  // The data are all written: the new file takes what it keeps of the old
  // one and is synced; the system's code when that fails.
  platform::ErrorCode finish();
  // Once it has its name: says what it could not keep of the old file.
  void say_lost(Reporter& context) const;
  // What has the output's name says against replacing it, or nothing.
  [[nodiscard]] std::string target_problem() const;
  // Gives the finished file the output's name, once what has the name is
  // checked again; the system's code, or kRefused or kChanged with
  // `problem` set.
  static constexpr platform::ErrorCode kRefused = -1;  // the usage status
  static constexpr platform::ErrorCode kChanged = -2;  // a failure
  platform::ErrorCode rename(std::string& problem) noexcept;
  // Whether the name still names the file that was locked (or, where none
  // was, still nothing that was there); else `problem` is set.
  bool unchanged(std::string& problem) const noexcept;
  // rename() without the checks, for a caller that made them; with
  // `moved_aside`, the caller moved the replaced file away itself: the name
  // is then a new output's.
  // Without `syncs_directory`, the caller syncs the directory itself.
  platform::ErrorCode rename_unchecked(bool moved_aside = false, bool syncs_directory = true) noexcept;
  // finish(), rename() and say_lost() in one.
  platform::ErrorCode commit(std::string& problem, Reporter& context);
  // The status for what commit or rename returned, after saying it.
  int say_failure(platform::ErrorCode error, const std::string& problem, Reporter& context) const;

 private:
  std::string path_;
  bool force_;
  platform::File lock_;
  std::optional<platform::FileIdentity> replaced_;
  platform::PendingFile pending_;
  std::string lost_;
  bool opened_ = false;
  bool committed_ = false;
};

}  // namespace vok
