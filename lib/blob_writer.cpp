#include "blob_writer.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "new_output.hpp"
#include "platform.hpp"
#include "source_file.hpp"
#include "status.hpp"

namespace vok {

namespace {

// The index's 8 header bytes, which lensplit does not read.
constexpr std::string_view kIndexHeader = "LENSPLIT";
constexpr std::uint64_t kMaxBlob = 0xFFFFFFFFU;

// One FILE, sized when the command starts and opened again to be copied.
struct Piece {
  const char* path = nullptr;
  std::uint64_t size = 0;
  std::pair<std::uint64_t, std::uint64_t> identity;
  // A pipe's bytes, read when it was sized; regular files are opened again.
  std::optional<common::SourceFile> held;
};

// Sizes `path`, holding it open no longer than that; false after saying why.
bool size_piece(Piece& piece, Reporter& context) {
  common::SourceFile::Opened opened = common::SourceFile::open(piece.path, common::kStreamLimit);
  if (opened.status != common::SourceFile::Status::ok) {
    context.diagnose(piece.path, opened.status == common::SourceFile::Status::out_of_memory
                                     ? "out of memory"
                                     : platform::error_text(opened.error));
    return false;
  }
  piece.size = opened.source.size();
  piece.identity = opened.source.identity();
  if (opened.source.file() == nullptr) piece.held = std::move(opened.source);
  return true;
}

// Copies the piece into `out`; false after saying why.
// cppcheck-suppress constParameter ; a held pipe's bytes are read through it
bool copy_piece(Piece& piece, NewOutput& out, Reporter& context) {
  common::SourceFile reopened;
  common::SourceFile* source = piece.held ? &*piece.held : nullptr;
  if (source == nullptr) {
    common::SourceFile::Opened opened = common::SourceFile::open(piece.path, common::kStreamLimit);
    if (opened.status != common::SourceFile::Status::ok) {
      context.diagnose(piece.path, platform::error_text(opened.error));
      return false;
    }
    reopened = std::move(opened.source);
    source = &reopened;
    if (source->size() != piece.size || source->identity() != piece.identity) {
      context.diagnose(piece.path, "changed while packing");
      return false;
    }
  }
  const platform::CopyResult copied = source->copy_to(out.file(), 0, piece.size);
  if (copied.status == platform::CopyResult::Status::read_failed) {
    context.diagnose(piece.path, platform::error_text(copied.error));
    return false;
  }
  if (copied.status != platform::CopyResult::Status::ok) {
    context.diagnose(out.path(), platform::error_text(copied.error != 0 ? copied.error
                                                                       : platform::write_fault_code()));
    return false;
  }
  return true;
}

// Gives B.dat and B.len their names together: the old pair stays until
// both new files are in place, and is put back if the second rename fails.
// The usage status for a name that cannot be replaced after all.
int commit_pair(NewOutput& blob, NewOutput& index, Reporter& context) {
  for (NewOutput* output : {&blob, &index}) {
    if (const platform::ErrorCode error = output->finish(); error != 0) {
      context.diagnose(output->path(), platform::error_text(error));
      return kFailed;
    }
  }
  // Short steps that never block: a stop signal waits until the pair is
  // whole one way or the other.
  const platform::StopSignalsHeld held;
  for (NewOutput* output : {&blob, &index}) {
    if (const std::string problem = output->target_problem(); !problem.empty()) {
      context.diagnose(output->path(), problem);
      return kBadUsage;
    }
  }
  for (NewOutput* output : {&blob, &index}) {
    if (std::string problem; !output->unchanged(problem)) {
      context.diagnose(output->path(), problem);
      return kFailed;
    }
  }
  platform::Aside old_blob;
  if (platform::exists(blob.path().c_str())) {
    old_blob = platform::set_aside(blob.path().c_str());
    if (old_blob.name.empty()) {
      context.diagnose(blob.path(), platform::error_text(old_blob.error));
      return kFailed;
    }
  }
  // Where the old blob was moved aside (no hard link here), its name is
  // free: the new one is named as a new output.
  if (const platform::ErrorCode error = blob.rename_unchecked(old_blob.moved, false); error != 0) {
    if (old_blob.moved) {
      (void)platform::rename_into_place(old_blob.name.c_str(), blob.path().c_str(), true);
    } else if (!old_blob.name.empty()) {
      platform::remove_file(old_blob.name.c_str());
    }
    context.diagnose(blob.path(), platform::error_text(error));
    return kFailed;
  }
  if (const platform::ErrorCode error = index.rename_unchecked(false, false); error != 0) {
    // The old blob comes back beside the old index; with none, the new blob goes.
    if (!old_blob.name.empty()) {
      (void)platform::rename_into_place(old_blob.name.c_str(), blob.path().c_str(), true);
    } else {
      platform::remove_file(blob.path().c_str());
    }
    context.diagnose(index.path(), platform::error_text(error));
    return kFailed;
  }
  if (!old_blob.name.empty()) platform::remove_file(old_blob.name.c_str());
  // Both names are in place: the directory holds them once synced.
  if (const platform::ErrorCode error = platform::sync_directory_of(blob.path().c_str()); error != 0) {
    context.diagnose(blob.path(), platform::error_text(error));
    return kFailed;
  }
  blob.say_lost(context);
  index.say_lost(context);
  return kOk;
}

}  // namespace

BlobWritten write_blob(const std::string& base, std::span<const char* const> files, bool force,
                       Reporter& context) {
  NewOutput blob(base + ".dat", force);
  NewOutput index(base + ".len", force);
  for (const NewOutput* output : {&blob, &index}) {
    // cppcheck-suppress useStlAlgorithm ; two outputs, each with its own message
    if (const std::string problem = output->setup_problem(); !problem.empty()) {
      context.diagnose(output->path(), problem);
      return {kBadUsage, false};
    }
  }
  for (NewOutput* output : {&blob, &index}) {
    // cppcheck-suppress useStlAlgorithm ; two outputs, each with its own message
    if (const std::string problem = output->lock(); !problem.empty()) {
      context.diagnose(output->path(), problem);
      return {kFailed, false};
    }
  }

  // Sized one at a time and closed again: no descriptor stays open from
  // sizing to copying.
  std::vector<Piece> pieces(files.size());
  std::vector<std::uint8_t> ends(kIndexHeader.begin(), kIndexHeader.end());
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].path = files[i];
    if (!size_piece(pieces[i], context)) return {kFailed, false};
    end += pieces[i].size;
    if (end > kMaxBlob) {
      context.diagnose(pieces[i].path, "the files up to this one hold more than the index's 32-bit offsets reach (4 GiB)");
      return {kFailed, false};
    }
    for (unsigned byte = 0; byte < 4; ++byte) ends.push_back(static_cast<std::uint8_t>(end >> (8 * byte)));
  }
  context.expect(pieces.size(), end);

  for (NewOutput* output : {&blob, &index}) {
    if (const platform::ErrorCode error = output->open(); error != 0) {
      context.diagnose(output->path(), platform::error_text(error));
      return {kFailed, false};
    }
  }
  for (Piece& piece : pieces) {
    if (!copy_piece(piece, blob, context)) return {kFailed, false};
    context.counted(piece.size);
  }
  if (!index.file().write_all(ends)) {
    const platform::ErrorCode error = platform::last_error();
    context.diagnose(index.path(), platform::error_text(error != 0 ? error : platform::write_fault_code()));
    return {kFailed, false};
  }
  return {commit_pair(blob, index, context), true};
}

}  // namespace vok
