#pragma once

#include <string>

#include "platform.hpp"

namespace vok {

// An output file that appears under its name only once it is whole: it is
// written under a temporary name beside it, then renamed into place. Only
// a regular file of one link is ever replaced, and only with `force`. Until
// `commit`, nothing has the output's name; the temporary file is removed
// when this object goes, and by a stop signal.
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

  // Makes the temporary file; the system's code when that fails, else 0.
  platform::ErrorCode open() noexcept;
  platform::File& file() noexcept { return temporary_.file; }
  // Closes the temporary file (the system's code when that fails).
  platform::ErrorCode close() noexcept;
  // What has the output's name says against replacing it, or nothing.
  [[nodiscard]] std::string target_problem() const;
  // Gives the closed temporary file the output's name, once what has the
  // name is checked again; the system's code, or -1 with `problem` set.
  platform::ErrorCode rename(std::string& problem) noexcept;
  // The same without the check, for a caller that made it.
  platform::ErrorCode rename_unchecked() noexcept;
  // close() and rename() in one.
  platform::ErrorCode commit(std::string& problem) noexcept;
  // The temporary file's name, while it has one.
  [[nodiscard]] const std::string& temporary_name() const noexcept { return temporary_.name; }

 private:
  std::string path_;
  bool force_;
  platform::TemporaryFile temporary_;
  bool committed_ = false;
};

}  // namespace vok
