/*
 * Turns what happens during one C call into its return code and the fields of the caller's error
 * struct. Construction clears that struct, diagnose and system_error gather what the library says
 * while it works, and one of the closing methods sets the code to return. The closing methods end
 * in fail, apart from ok. Because keep takes a message only once, a closing method called after
 * diagnose adds the code but leaves the earlier text in place.
 */
#include "call_report.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

#include "container_input.hpp"
#include "error.hpp"
#include "format_error.hpp"

namespace vok::capi {

CallReport::CallReport(tarvok_error* error, tarvok_message_fn told, void* user) noexcept
    : error_(error), said_fn_(told), user_(user) {
  // The fields a caller reads, not the whole message buffer: every read
  // passes through here.
  if (error_ != nullptr) {
    error_->code = TARVOK_OK;
    error_->system_error = 0;
    error_->check = 0;
    error_->slot = 0;
    error_->message[0] = '\0';
  }
}

void CallReport::keep(std::string_view message) noexcept {
  // The first message wins. An empty one counts too, so nothing said after it replaces it.
  if (error_ == nullptr || kept_) return;
  kept_ = true;
  // One byte is held back for the terminating NUL; a longer message is cut to fit.
  const std::size_t size = std::min(message.size(), sizeof error_->message - 1);
  std::copy_n(message.data(), size, error_->message);
  error_->message[size] = '\0';
}

void CallReport::diagnose(std::string_view what, std::string_view message) {
  said_ = true;
  keep(message);
  if (said_fn_ != nullptr) {
    // A string_view need not end in NUL and the C function needs one that does, hence the copies.
    // They last only until said_fn_ returns.
    const std::string what_text(what);
    const std::string message_text(message);
    said_fn_(what_text.c_str(), message_text.c_str(), user_);
  }
}

void CallReport::system_error(platform::ErrorCode code) noexcept {
  // Ignored once something was said, so the code stays the one behind the first message. The
  // end-of-file code is the platform layer's own, so it is turned into EIO for the caller.
  if (!said_) system_error_ = code == platform::end_of_file_code() ? EIO : code;
}

int CallReport::fail(int code, std::string_view message) noexcept {
  keep(message);
  if (error_ != nullptr) error_->code = code;
  return code;
}

int CallReport::system(platform::ErrorCode error, std::string_view message) noexcept {
  if (error_ != nullptr) error_->system_error = static_cast<int>(error);
  return fail(TARVOK_E_SYSTEM, message);
}

int CallReport::format(unsigned check, std::uint64_t slot, std::string_view message) noexcept {
  if (error_ != nullptr) {
    error_->check = check;
    error_->slot = slot;
  }
  return fail(TARVOK_E_FORMAT, message);
}

int CallReport::as_said(int code) noexcept {
  // A system failure needs an error number to go with it; with none recorded the code drops to the
  // general one.
  if (code == TARVOK_E_SYSTEM && system_error_ == 0) code = TARVOK_E_FAILED;  // no memory, say
  if (code == TARVOK_E_SYSTEM && error_ != nullptr) error_->system_error = static_cast<int>(system_error_);
  return fail(code, {});
}

int CallReport::ok() noexcept {
  // The rest was cleared as the call began.
  if (error_ != nullptr) error_->code = TARVOK_OK;
  return TARVOK_OK;
}

int CallReport::from_exception() noexcept {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. With no
    // exception in flight this would end the program. std::bad_alloc has to come before
    // std::exception, its base.
    throw;
  } catch (const tarvok::ContainerReadError& failed) {
    if (failed.code() == platform::end_of_file_code()) {  // cut short under us
      return system(EIO, platform::error_text(EIO));
    }
    if (failed.code() == 0) return fail(TARVOK_E_FAILED, failed.system_text());  // a refusal of ours
    return system(failed.code(), failed.system_text());
  } catch (const tarvok::FormatError& failed) {
    // Slot 0 stands in here, since the exception is asked only for its check number.
    return format(failed.check(), 0, describe_format_failure(failed.check(), 0));
  } catch (const tarvok::OutOfMemoryError&) {
    return fail(TARVOK_E_MEMORY, "out of memory");
  } catch (const std::bad_alloc&) {
    return fail(TARVOK_E_MEMORY, "out of memory");
  } catch (const tarvok::Error& failed) {
    return fail(TARVOK_E_FAILED, failed.message());
  } catch (const std::exception& failed) {
    return fail(TARVOK_E_FAILED, failed.what());
  } catch (...) {
    return fail(TARVOK_E_FAILED, "unexpected failure");
  }
}

int null_argument(tarvok_error* error, std::string_view name) noexcept {
  CallReport report(error);
  std::string message;
  try {
    // Building the string can throw, and an exception leaving a noexcept function would end the
    // program.
    message = std::string(name) + " is null";
  } catch (...) {
    return report.fail(TARVOK_E_MEMORY, "out of memory");
  }
  return report.fail(TARVOK_E_ARGUMENT, message);
}

}  // namespace vok::capi
