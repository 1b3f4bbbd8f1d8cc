#pragma once

#include <string>

#include "platform.hpp"

namespace vok {

// An output file that appears under its name only once it is whole: it is
// written under a temporary name beside it, then renamed into place; a file
// that has the name already is replaced only when `force` is given. Until
// `commit`, nothing has the output's name, and the temporary file is removed
// when this object goes.
class NewOutput {
 public:
  NewOutput(std::string path, bool force) : path_(std::move(path)), force_(force) {}
  NewOutput(const NewOutput&) = delete;
  NewOutput& operator=(const NewOutput&) = delete;
  NewOutput(NewOutput&&) = delete;
  NewOutput& operator=(NewOutput&&) = delete;
  ~NewOutput();

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // Why the output cannot be written (its directory is missing, or its name
  // is taken without `force`), or nothing: checked before any input is read,
  // so that the command can end with the usage status.
  [[nodiscard]] std::string setup_problem() const;

  // Makes the temporary file; the system's code when that fails, else 0.
  platform::ErrorCode open() noexcept;
  platform::File& file() noexcept { return temporary_.file; }
  // Closes the temporary file and gives it the output's name.
  platform::ErrorCode commit() noexcept;

 private:
  std::string path_;
  bool force_;
  platform::TemporaryFile temporary_;
  bool committed_ = false;
};

}  // namespace vok
