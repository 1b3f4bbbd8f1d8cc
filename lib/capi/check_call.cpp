// vok check from the C interface: each finding to the caller's function.

#include <string>

#include "call_report.hpp"
#include "container_handle.hpp"
#include "check_container.hpp"
#include "tarvok.h"

namespace {

// Forwards findings to the caller's C function. The strings it hands over last only until that
// function returns, so a caller that wants them later must copy them.
class CallerFindings final : public vok::CheckSink {
 public:
  CallerFindings(tarvok_finding_fn found, void* user) noexcept : found_(found), user_(user) {}

  void finding(const vok::Finding& finding) override {
    if (found_ == nullptr) return;
    // The C struct needs a null-terminated string, so the kind is copied; told points into this
    // copy and into the finding's own message.
    const std::string kind(finding.kind);
    const tarvok_finding told{finding.position, finding.error ? 1 : 0, kind.c_str(), finding.message.c_str()};
    found_(&told, user_);
  }
  void checking(std::uint64_t /*slot*/, const tarvok::MemberEntry& /*entry*/) override {}

 private:
  tarvok_finding_fn found_;
  void* user_;
};

// With a null open, check_container opens path itself; otherwise it reads the open file. Errors
// found in the container do not fail the call: the result is ok and *errors tells how many there
// were.
int check(const char* path, tarvok::ContainerFile* open, tarvok_finding_fn found, void* user,
          unsigned* errors, unsigned* notes, tarvok_error* error) {
  vok::capi::CallReport report(error);
  try {
    CallerFindings findings(found, user);
    const auto counts = vok::check_container(path, findings, report, open);
    if (!counts) return report.as_said(TARVOK_E_SYSTEM);
    // Written only once there are counts, so a failed call leaves both variables as the caller had
    // them.
    if (errors != nullptr) *errors = counts->errors;
    if (notes != nullptr) *notes = counts->notes;
    return report.ok();
  } catch (...) {
    return report.from_exception();
  }
}

}  // namespace

extern "C" int tarvok_check(const char* path, tarvok_finding_fn found, void* user, unsigned* errors,
                            unsigned* notes, tarvok_error* error) {
  if (path == nullptr) return vok::capi::null_argument(error, "path");
  return check(path, nullptr, found, user, errors, notes, error);
}

// The check makes walkers of its own, so the handle's walker, yielded and over stay as they are
// and a tarvok_next loop can go on afterwards.
extern "C" int tarvok_check_open(tarvok_container* container, tarvok_finding_fn found, void* user,
                                 unsigned* errors, unsigned* notes, tarvok_error* error) {
  if (container == nullptr) return vok::capi::null_argument(error, "container");
  tarvok::ContainerFile& file = vok::capi::file_of(*container);
  return check(file.path().c_str(), &file, found, user, errors, notes, error);
}
