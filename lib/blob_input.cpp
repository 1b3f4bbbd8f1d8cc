/*
 * Opens the two files of a split blob and hands back their sizes, the open data file and a reader
 * over the index. The data file comes first, then the index; a failure in either goes to the
 * caller's reporter and yields no value. The remaining functions judge a piece's file name by
 * length and word the refusal.
 */
#include "blob_input.hpp"

#include "decimal.hpp"

#include "escape.hpp"
#include "platform.hpp"

namespace vok {

std::optional<BlobIndex> open_blob_index(const std::string& base, Reporter& context) {
  BlobIndex opened;
  // Both names are tested before either file is opened.
  for (const std::string& path : {base + ".dat", base + ".len"}) {
    if (platform::names_device(path.c_str())) {
      context.diagnose(path, "names a device, not a file");
      return std::nullopt;
    }
  }
  const std::string blob_path = base + ".dat";
  common::SourceFile::Opened blob = common::SourceFile::open(blob_path.c_str(), common::kStreamLimit);
  if (blob.status != common::SourceFile::Status::ok) {
    std::string message = blob.status == common::SourceFile::Status::out_of_memory
                              ? "out of memory"
                              : platform::error_text(blob.error);
    // B.dat given for B: the base without its .dat, if that names a blob.
    for (const std::string_view suffix : {".dat", ".len"}) {
      // For base dir/B.dat the open above tried dir/B.dat.dat; dir/B is suggested only if
      // dir/B.dat exists. The strict size test keeps a bare .dat from giving an empty stem.
      if (base.size() > suffix.size() && base.ends_with(suffix)) {
        const std::string stem = base.substr(0, base.size() - suffix.size());
        if (platform::exists((stem + ".dat").c_str())) {
          message += " (" + escaped(platform::base_name(stem)) + " is the base name: did you mean '" +
                     escaped(stem) + "'?)";
        }
      }
    }
    // Recorded before the message, because CallReport ignores codes that arrive after one. Out of
    // memory leaves no code, which as_said turns into TARVOK_E_FAILED.
    if (blob.status != common::SourceFile::Status::out_of_memory) context.system_error(blob.error);
    context.diagnose(blob_path, message);
    return std::nullopt;
  }
  opened.blob_size = blob.source.size();
  opened.blob = std::move(blob.source);
  const std::string index_path = base + ".len";
  platform::OpenResult index = platform::open_for_reading(index_path.c_str());
  platform::FileSize size;
  if (index.error == 0) size = platform::size_of(index.file);
  // When the open failed, size was never asked for, so the open's error is the one reported.
  if (index.error != 0 || size.error != 0) {
    context.system_error(index.error != 0 ? index.error : size.error);
    context.diagnose(index_path, platform::error_text(index.error != 0 ? index.error : size.error));
    return std::nullopt;
  }
  opened.index_size = size.size;
  opened.index_sized = size.known;
  opened.reader = std::make_unique<lensplit::SplitIndexReader>(std::move(index.file));
  return opened;
}

bool piece_name_fits(const std::string& name) noexcept {
  return platform::base_name(name).size() <= kLongestPieceName;
}

std::string name_too_long(std::uint64_t number) {
  std::string message = "entry ";
  common::append_decimal(message, number);
  message += ": its piece's name has more than 255 bytes: lensplit stops there";
  return message;
}

}  // namespace vok
