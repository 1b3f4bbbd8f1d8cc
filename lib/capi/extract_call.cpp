// vok extract from the C interface.

#include <string>

#include "call_report.hpp"
#include "container_handle.hpp"
#include "extraction.hpp"
#include "platform.hpp"
#include "selection.hpp"
#include "status.hpp"
#include "tarvok.h"

namespace {

// Shared by both calls below. A null container means that only the path is given; otherwise the
// open one goes into the request and the path names it.
int extract(const char* path, tarvok::ContainerFile* container, const char* directory,
            const tarvok_extract_options* options, tarvok_error* error) {
  // Stands in for null options: zeroed, so it has no message function and no list of names, which
  // means every member.
  const tarvok_extract_options all{};
  const tarvok_extract_options& chosen = options != nullptr ? *options : all;
  vok::capi::CallReport report(error, chosen.said, chosen.user);
  if (chosen.existing < TARVOK_REPLACE || chosen.existing > TARVOK_SKIP) {
    return report.fail(TARVOK_E_ARGUMENT, "existing is not one of TARVOK_REPLACE, TARVOK_KEEP, TARVOK_SKIP");
  }
  // A count without a list is refused, since the null list would otherwise select every member.
  if (chosen.names == nullptr && chosen.name_count != 0) return vok::capi::null_argument(error, "names");
  try {
    vok::ExtractRequest request;
    request.path = path;
    request.container = container;
    if (directory != nullptr) {
      // Tried before any member is extracted. A null directory skips the test and leaves the
      // request's own default.
      if (const platform::ErrorCode problem = platform::directory_problem(directory); problem != 0) {
        // An empty path would print as nothing, so it is shown as a pair of quotes.
        report.diagnose(*directory == '\0' ? "''" : directory, platform::error_text(problem));
        // The text was kept by diagnose just above; this adds only the code and the system error
        // number, so the empty message does not overwrite it.
        return report.system(problem, {});
      }
      request.directory = directory;
    }
    request.keep = chosen.existing == TARVOK_KEEP;
    request.skip = chosen.existing == TARVOK_SKIP;
    request.ends_at_failure = chosen.ends_at_failure != 0;
    // A selection given empty selects nothing, as a list of no names does
    // for zipfile and tarfile; only no list at all means every member.
    if (chosen.names != nullptr && chosen.name_count == 0) return report.ok();
    // Declared outside the branch that fills it because the request holds a pointer to it, which
    // must stay valid until extract_members returns.
    vok::Selection selection;
    if (chosen.names != nullptr) {
      for (std::size_t i = 0; i < chosen.name_count; ++i) {
        // Names are all looked at before extract_members runs, so a null one late in the list
        // leaves no members half extracted.
        if (chosen.names[i] == nullptr) return vok::capi::null_argument(error, "a name");
        selection.add(chosen.names[i]);
      }
      request.selection = &selection;
    }
    if (vok::extract_members(request, report) != vok::kOk) return report.as_said();
    return report.ok();
  } catch (...) {
    return report.from_exception();
  }
}

}  // namespace

extern "C" int tarvok_extract(const char* path, const char* directory,
                              const tarvok_extract_options* options, tarvok_error* error) {
  if (path == nullptr) return vok::capi::null_argument(error, "path");
  return extract(path, nullptr, directory, options, error);
}

extern "C" int tarvok_extract_open(tarvok_container* container, const char* directory,
                                   const tarvok_extract_options* options, tarvok_error* error) {
  if (container == nullptr) return vok::capi::null_argument(error, "container");
  tarvok::ContainerFile& file = vok::capi::file_of(*container);
  // The file stays owned by the handle; the request only borrows it for this call.
  return extract(file.path().c_str(), &file, directory, options, error);
}
