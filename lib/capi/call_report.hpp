#pragma once

// What a call of the C interface tells its caller: the first failure said
// by the library, as a code and the message vok prints after "vok: PATH: ",
// in the caller's tarvok_error; every message also to the caller's
// function, where one is given.

#include <string>
#include <string_view>

#include "platform.hpp"
#include "reporter.hpp"
#include "tarvok.h"

namespace vok::capi {

class CallReport final : public Reporter {
 public:
  explicit CallReport(tarvok_error* error, tarvok_message_fn told = nullptr, void* user = nullptr) noexcept;

  void diagnose(std::string_view what, std::string_view message) override;
  void note(std::string_view /*line*/) override {}
  void counted(std::uint64_t /*bytes*/) override {}
  void expect(std::uint64_t /*items*/, std::uint64_t /*bytes*/) noexcept override {}
  void system_error(platform::ErrorCode code) noexcept override;

  // Whether anything was said.
  [[nodiscard]] bool said() const noexcept { return said_; }

  // Ends the call: `code` with `message` (kept where nothing was said yet).
  int fail(int code, std::string_view message) noexcept;
  int system(platform::ErrorCode error, std::string_view message) noexcept;
  int format(unsigned check, std::uint64_t slot, std::string_view message) noexcept;
  // The first message said, as the failure `code`.
  int as_said(int code = TARVOK_E_FAILED) noexcept;
  // Ends the call for the exception being handled (call it in a catch
  // block): a read error, no memory, a format failure, or any other.
  int from_exception() noexcept;
  int ok() noexcept;

 private:
  void keep(std::string_view message) noexcept;

  tarvok_error* error_;
  tarvok_message_fn said_fn_;
  void* user_;
  bool said_ = false;
  bool kept_ = false;
  platform::ErrorCode system_error_ = 0;  // behind the first message
};

// A null pointer where one is needed: TARVOK_E_ARGUMENT, naming it.
int null_argument(tarvok_error* error, std::string_view name) noexcept;

}  // namespace vok::capi
