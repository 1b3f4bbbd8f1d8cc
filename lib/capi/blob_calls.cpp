// Split blobs from the C interface: the index walked as vok blob list
// walks it, and any range of a piece read from B.dat.

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "blob_input.hpp"
#include "call_report.hpp"
#include "decimal.hpp"
#include "piece.hpp"
#include "split_error.hpp"
#include "tarvok.h"

// One open blob and the state of its walk. Once over is set nothing here resets it, so walking
// again takes a new tarvok_blob_open.
struct tarvok_blob {
  tarvok_blob(std::string base_path, vok::BlobIndex opened)
      : base(std::move(base_path)), index(std::move(opened)) {}

  std::string base;
  vok::BlobIndex index;
  // The entry the next call will give; it advances only when a piece is handed out.
  std::uint64_t number = 0;
  bool over = false;
  // Owns the text tarvok_piece.name points to, so that pointer dies when a later piece replaces it
  // or the blob is closed.
  std::string name;  // of the piece last given
};

extern "C" {

int tarvok_blob_open(const char* base, tarvok_blob** blob, tarvok_error* error) {
  if (base == nullptr) return vok::capi::null_argument(error, "base");
  if (blob == nullptr) return vok::capi::null_argument(error, "blob");
  *blob = nullptr;
  vok::capi::CallReport report(error);
  try {
    auto opened = vok::open_blob_index(base, report);
    // The message is already in the report; as_said only settles the code.
    if (!opened) return report.as_said(TARVOK_E_SYSTEM);
    *blob = new tarvok_blob(base, std::move(*opened));
    return report.ok();
  } catch (...) {
    return report.from_exception();
  }
}

void tarvok_blob_close(tarvok_blob* blob) {
  delete blob;
}

int tarvok_blob_next(tarvok_blob* blob, tarvok_piece* piece, tarvok_error* error) {
  if (blob == nullptr) return vok::capi::null_argument(error, "blob");
  if (piece == nullptr) return vok::capi::null_argument(error, "piece");
  vok::capi::CallReport report(error);
  // The report has just cleared the error, so a call after a failure returns TARVOK_END with no
  // message: each failure is told once.
  if (blob->over) return TARVOK_END;
  try {
    const std::uint64_t number = blob->number;
    const auto next = blob->index.reader->next();
    if (!next) {
      blob->over = true;
      return TARVOK_END;
    }
    if (!lensplit::piece_fits(*next, blob->index.blob_size)) {
      blob->over = true;
      std::string message = "entry ";
      common::append_decimal(message, number);
      // An entry with start 80 and end 50 is reported as reversed; whatever else piece_fits
      // refuses is reported as running past the blob.
      message += next->end < next->start ? " ends before the previous end: lensplit stops there"
                                         : " ends beyond the blob: lensplit stops there";
      return report.fail(TARVOK_E_FAILED, message);
    }
    // Built in a local first, so a name that is too long leaves the previous piece's name
    // untouched.
    std::string name = lensplit::piece_name(blob->base, number);
    if (!vok::piece_name_fits(name)) {
      blob->over = true;
      return report.fail(TARVOK_E_FAILED, vok::name_too_long(number));
    }
    blob->name = std::move(name);
    ++blob->number;
    *piece = tarvok_piece{number, next->start, next->end, blob->name.c_str()};
    return report.ok();
  } catch (const lensplit::SplitError&) {
    blob->over = true;
    return report.system(EIO, "read error");
  } catch (...) {
    blob->over = true;
    return report.from_exception();
  }
}

int tarvok_blob_read(tarvok_blob* blob, const tarvok_piece* piece, uint64_t offset, void* buffer,
                     size_t size, size_t* done, tarvok_error* error) {
  if (blob == nullptr) return vok::capi::null_argument(error, "blob");
  if (piece == nullptr) return vok::capi::null_argument(error, "piece");
  if (done == nullptr) return vok::capi::null_argument(error, "done");
  *done = 0;
  if (buffer == nullptr && size != 0) return vok::capi::null_argument(error, "buffer");
  vok::capi::CallReport report(error);
  // The piece is the caller's own struct and may be altered or belong to another blob. These
  // bounds keep the subtraction below from wrapping and the read within the size B.dat had when
  // opened.
  if (piece->end < piece->start || piece->end > blob->index.blob_size) {
    return report.fail(TARVOK_E_ARGUMENT, "the piece is not one of the blob's");
  }
  const std::uint64_t length = piece->end - piece->start;
  if (offset >= length || size == 0) return report.ok();
  // For a piece from 100 to 150, offset 40 and size 64 give length 50 and count 10, read at 140.
  const std::uint64_t count = std::min<std::uint64_t>(size, length - offset);
  const platform::ErrorCode failed = blob->index.blob.read(
      piece->start + offset, std::span(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count)));
  if (failed != 0) {
    // The range fitted the size taken at opening, so an end of file here means B.dat has since
    // become shorter; callers see EIO.
    const platform::ErrorCode code = failed == platform::end_of_file_code() ? EIO : failed;
    return report.system(code, platform::error_text(code));
  }
  *done = static_cast<std::size_t>(count);
  return report.ok();
}

}  // extern "C"
