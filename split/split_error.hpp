#pragma once

#include <exception>
#include <string_view>

namespace lensplit {

// Exit statuses; a shell sees them as 255, 254 and 253.
inline constexpr int kFailed = -1;
inline constexpr int kNoArgument = -2;
inline constexpr int kBadEntry = -3;

// A failure that ends the run with `status`, after printing `message` (most
// print nothing). Raised where found, caught once around the run.
class SplitError : public std::exception {
 public:
  SplitError(int status, std::string_view message) noexcept : status_(status), message_(message) {}
  [[nodiscard]] int status() const noexcept { return status_; }
  [[nodiscard]] std::string_view message() const noexcept { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return "lensplit failure"; }

 private:
  int status_;
  std::string_view message_;  // always a string literal
};

// B.dat cannot be opened, sized, held in memory or read whole, or B.len
// cannot be opened.
class OpenError final : public SplitError {
 public:
  OpenError() noexcept : SplitError(kFailed, "") {}
};

// B.len fails to read for a reason other than its end.
class IndexReadError final : public SplitError {
 public:
  IndexReadError() noexcept : SplitError(kFailed, "") {}
};

// B.dat fails to read, or ends early, while a piece is copied from it.
class BlobReadError final : public SplitError {
 public:
  BlobReadError() noexcept : SplitError(kFailed, "") {}
};

// A piece file cannot be created.
class PieceCreateError final : public SplitError {
 public:
  PieceCreateError() noexcept : SplitError(kFailed, "open error\n") {}
};

// A piece's bytes cannot all be written, or its file not closed.
class PieceWriteError final : public SplitError {
 public:
  PieceWriteError() noexcept : SplitError(kFailed, "write error\n") {}
};

// An entry that ends before the previous one or beyond the blob.
class BadEntryError final : public SplitError {
 public:
  BadEntryError() noexcept : SplitError(kBadEntry, "") {}
};

}  // namespace lensplit
