// Split blobs written from the C interface: cut into pieces as lensplit
// cuts them, beside the blob or into a directory; and made from files as
// vok blob pack makes them.

#include <string>

#include "blob_writer.hpp"
#include "call_report.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "split_error.hpp"
#include "split_run.hpp"
#include "status.hpp"
#include "tarvok.h"

namespace {

// What lensplit prints, kept: its last line tells a failure.
class KeptOutput final : public common::Output {
 public:
  using Output::write;
  // Appends, as a line may arrive in several writes.
  void write(std::span<const std::uint8_t> bytes) override { text_.append(bytes.begin(), bytes.end()); }
  // Newlines at the end are dropped first, or the last line would be empty: "x", newline, "open
  // error", newline gives "open error". Text without an inner newline is returned whole.
  [[nodiscard]] std::string last_line() const {
    std::string text = text_;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
  }

 private:
  std::string text_;
};

}  // namespace

// Splits a blob into pieces named after base. With a null directory they go beside the blob;
// otherwise only the last part of base is kept and put under directory, so in/B with directory out
// gives pieces for B in out.
extern "C" int tarvok_blob_split(const char* base, const char* directory, tarvok_error* error) {
  if (base == nullptr) return vok::capi::null_argument(error, "base");
  vok::capi::CallReport report(error);
  try {
    std::string pieces = base;
    if (directory != nullptr) {
      if (const platform::ErrorCode problem = platform::directory_problem(directory); problem != 0) {
        // Nothing has been said to report yet, so the text goes along with the code.
        return report.system(problem, platform::error_text(problem));
      }
      pieces = platform::path_in(directory, platform::base_name(base));
    }
    KeptOutput out;
    const int status = lensplit::split_into(base, pieces, out);
    if (status == 0) return report.ok();
    // lensplit names only a piece it cannot make or write; else its status says.
    const std::string said = out.last_line();
    // Compares the whole last line, so a change in lensplit's wording would send these failures to
    // the more general messages below, chosen by status.
    if (said == "open error" || said == "write error") {
      return report.fail(TARVOK_E_FAILED, said + ": lensplit stops there");
    }
    return report.fail(TARVOK_E_FAILED, status == lensplit::kBadEntry
                                            ? "an entry ends before the previous end or beyond the blob: lensplit stops there"
                                            : "B.dat or B.len cannot be read, or a piece cannot be written: lensplit stops there");
  } catch (...) {
    return report.from_exception();
  }
}

// Makes a blob from the files in the order given. The list is looked through for nulls before
// write_blob starts, so a null at its end leaves nothing half written.
extern "C" int tarvok_blob_pack(const char* base, const char* const* files, size_t count,
                                tarvok_message_fn said, void* user, tarvok_error* error) {
  if (base == nullptr) return vok::capi::null_argument(error, "base");
  if (files == nullptr && count != 0) return vok::capi::null_argument(error, "files");
  vok::capi::CallReport report(error, said, user);
  if (count == 0) return report.fail(TARVOK_E_ARGUMENT, "no file to pack");
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i] == nullptr) return vok::capi::null_argument(error, "a file");
  }
  try {
    // The span refers to the caller's own array, which must stay unchanged during the call.
    const vok::BlobWritten written = vok::write_blob(base, std::span(files, count), true, report);
    if (written.status == vok::kOk) return report.ok();
    // Both codes carry the first message write_blob gave to report; only bad usage counts as the
    // caller's argument error.
    return report.as_said(written.status == vok::kBadUsage ? TARVOK_E_ARGUMENT : TARVOK_E_FAILED);
  } catch (...) {
    return report.from_exception();
  }
}
