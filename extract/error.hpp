#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform.hpp"

namespace tarvok {

// A failure inside one container's processing. Its message is a byte string
// that may be empty and may hold NUL bytes; the one handler around a
// container prints it in the "catch" line.
class Error : public std::exception {
 public:
  explicit Error(std::string message)
      : message_(std::make_shared<const std::string>(std::move(message))) {}

  [[nodiscard]] std::string_view message() const noexcept { return *message_; }

  // What the last-resort report on standard error shows.
  [[nodiscard]] virtual std::string_view description() const noexcept { return *message_; }

  [[nodiscard]] const char* what() const noexcept override { return message_->c_str(); }

 private:
  // Shared so that copying an error never throws.
  std::shared_ptr<const std::string> message_;
};

// No memory for a container's buffer: an empty message.
class OutOfMemoryError final : public Error {
 public:
  OutOfMemoryError() : Error(std::string()) {}
  [[nodiscard]] std::string_view description() const noexcept override { return "Out of memory"; }
};

// A path or a name window that is not valid UTF-8.
class Utf8Error final : public Error {
 public:
  Utf8Error() : Error("4invalid UTF-8 sequence") {}
};

// A container that cannot be opened, sized, read or closed: the path, ": ",
// and the system's text; the system's code where it gave one.
class ContainerReadError final : public Error {
 public:
  ContainerReadError(std::string_view path, std::string_view system_text, platform::ErrorCode code = 0)
      : Error(std::string(path).append(": ").append(system_text)),
        system_text_(std::make_shared<const std::string>(system_text)), code_(code) {}
  [[nodiscard]] std::string_view system_text() const noexcept { return *system_text_; }
  [[nodiscard]] platform::ErrorCode code() const noexcept { return code_; }

 private:
  std::shared_ptr<const std::string> system_text_;
  platform::ErrorCode code_;
};

// A member file that cannot be created, or whose name is refused; the whole
// 13-byte name window is quoted, NUL bytes included.
// Why, for those who tell it (vok): the name itself is refused, what has
// the name is refused, or the system's code.
class CreateError final : public Error {
 public:
  enum class Cause { name, in_the_way, system };
  explicit CreateError(std::string_view window, Cause cause = Cause::name,
                       platform::Refusal refusal = platform::Refusal::none,
                       platform::ErrorCode code = 0)
      : Error(std::string("Cannot open or create file '").append(window).append("'")),
        cause_(cause), refusal_(refusal), code_(code) {}
  [[nodiscard]] Cause cause() const noexcept { return cause_; }
  [[nodiscard]] platform::Refusal refusal() const noexcept { return refusal_; }
  [[nodiscard]] platform::ErrorCode code() const noexcept { return code_; }

 private:
  Cause cause_;
  platform::Refusal refusal_;
  platform::ErrorCode code_;
};

// A member's bytes could not all be written, or its file not closed; the
// system's code where it gave one, for those who tell it (vok).
class WriteError final : public Error {
 public:
  explicit WriteError(platform::ErrorCode code = 0)
      : Error("unable to write to stream"), code_(code) {}
  [[nodiscard]] platform::ErrorCode code() const noexcept { return code_; }

 private:
  platform::ErrorCode code_;
};

}  // namespace tarvok
