// vok add, delete and rename from the C interface: the container rewritten
// in place, whole or not at all.

#include <optional>
#include <string>

#include "call_report.hpp"
#include "container_edit.hpp"
#include "container_edits.hpp"
#include "container_writer.hpp"
#include "selection.hpp"
#include "status.hpp"
#include "tarvok.h"

namespace {

// The status of an edit as the call's code.
int ended(vok::capi::CallReport& report, int status) {
  // On success the code is set to TARVOK_OK even if messages were passed on along the way.
  // Otherwise the text is the one the edit already gave to the report, and only bad usage is told
  // apart, as an argument error.
  if (status == vok::kOk) return report.ok();
  return report.as_said(status == vok::kBadUsage ? TARVOK_E_ARGUMENT : TARVOK_E_FAILED);
}

}  // namespace

extern "C" int tarvok_delete(const char* path, const char* const* names, size_t count, int force,
                             tarvok_message_fn said, void* user, tarvok_error* error) {
  if (path == nullptr) return vok::capi::null_argument(error, "path");
  if (names == nullptr) return vok::capi::null_argument(error, "names");
  vok::capi::CallReport report(error, said, user);
  // Comes after the report is made, so that the caller's struct has been cleared before the
  // failure is written into it.
  if (count == 0) return report.fail(TARVOK_E_ARGUMENT, "no member named");
  try {
    vok::Selection selection;
    for (std::size_t i = 0; i < count; ++i) {
      // null_argument makes a report of its own over the same struct, which clears it again. The
      // message function is not called for this failure. The container has not been opened yet.
      if (names[i] == nullptr) return vok::capi::null_argument(error, "a name");
      selection.add(names[i]);
    }
    vok::ContainerEdit edit(path, force != 0);
    // An empty result means go on; a value is the status of a refusal whose reason open has
    // already told the report. Without force, open also runs the full container check and refuses
    // at its first error.
    if (const auto refused = edit.open(report)) return ended(report, *refused);
    return ended(report, vok::delete_members(edit, selection, nullptr, report).status);
  } catch (...) {
    // No exception may cross into a C caller, so whatever was thrown becomes a code here.
    return report.from_exception();
  }
}

extern "C" int tarvok_rename(const char* path, const char* old_name, const char* new_name, int force,
                             tarvok_message_fn said, void* user, tarvok_error* error) {
  if (path == nullptr) return vok::capi::null_argument(error, "path");
  if (old_name == nullptr) return vok::capi::null_argument(error, "old_name");
  if (new_name == nullptr) return vok::capi::null_argument(error, "new_name");
  vok::capi::CallReport report(error, said, user);
  try {
    // The edit is built inside the try, so a failure while constructing it is reported as well.
    vok::ContainerEdit edit(path, force != 0);
    if (const auto refused = edit.open(report)) return ended(report, *refused);
    return ended(report, vok::rename_member(edit, old_name, new_name, report).status);
  } catch (...) {
    return report.from_exception();
  }
}

extern "C" int tarvok_add(const char* path, const char* const* files, const char* const* names, size_t count,
                          int pad, int force, tarvok_message_fn said, void* user, tarvok_error* error) {
  if (path == nullptr) return vok::capi::null_argument(error, "path");
  // A null list is accepted with a count of 0, which then fails below as no file given.
  if (files == nullptr && count != 0) return vok::capi::null_argument(error, "files");
  vok::capi::CallReport report(error, said, user);
  if (count == 0) return report.fail(TARVOK_E_ARGUMENT, "no file given");
  try {
    vok::ContainerEdit edit(path, force != 0);
    if (const auto refused = edit.open(report)) return ended(report, *refused);
    vok::Inputs& inputs = edit.inputs();
    // Taken after open has kept the existing members and before new files are added, so it marks
    // where the new ones begin. With 5 members kept and 2 files given, the new ones are items 5
    // and 6, and take_inputs starts at 5.
    const std::size_t members = inputs.items().size();
    for (std::size_t i = 0; i < count; ++i) {
      if (files[i] == nullptr) return vok::capi::null_argument(error, "a file");
      // An empty name stands for none given: both a null list and a null entry in it lead here, so
      // a caller can name just some of the files.
      inputs.add(files[i], names != nullptr && names[i] != nullptr ? names[i] : "");
    }
    const vok::Notes notes{true, false};
    if (!vok::take_inputs(inputs, members, 0, pad != 0, notes, report, edit.written())) {
      // Sent through ended as kFailed, so an input that cannot be taken gives TARVOK_E_FAILED, not
      // an argument error.
      return ended(report, vok::kFailed);
    }
    return ended(report, vok::add_members(edit, members, notes, report).status);
  } catch (...) {
    return report.from_exception();
  }
}
