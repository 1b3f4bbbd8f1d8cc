#include "split_run.hpp"

#include <array>
#include <new>
#include <optional>
#include <string>

#include "copy_ahead.hpp"
#include "decimal.hpp"
#include "platform.hpp"
#include "source_file.hpp"
#include "split_error.hpp"
#include "piece.hpp"
#include "split_index_reader.hpp"

namespace lensplit {

namespace {

// Inputs are files: a device in an input's name (Windows' AUX.DAT, say) is
// never opened, since reading it may never end.
void refuse_device(const std::string& path) {
  if (platform::names_device(path.c_str())) throw OpenError();
}

common::SourceFile open_blob(const std::string& path) {
  refuse_device(path);
  common::SourceFile::Opened blob = common::SourceFile::open(path.c_str(), common::kStreamLimit);
  if (blob.status != common::SourceFile::Status::ok) throw OpenError();
  return std::move(blob.source);
}

void print_blob_size(std::uint64_t size, common::Output& out) {
  std::string line = "file size = ";
  common::append_decimal(line, size);
  line.push_back('\n');
  out.write(line);
}

// Where the pieces go: the directory of their base, opened once, and the
// base's last component, which each piece's name begins with.
struct PieceDirectory {
  explicit PieceDirectory(std::string_view pieces)
      : base(platform::base_name(pieces)), directory(pieces.substr(0, pieces.size() - base.size())) {}
  std::string base;
  platform::OutputDirectory directory;
};

void write_piece(const PieceDirectory& into, std::uint64_t number, common::SourceFile& blob,
                 const platform::File& index, const Piece& piece, common::Output& out) {
  // Neither the blob nor the index under a piece's name (through a link at
  // B.dat or B.len) is ever written over while it is read.
  const std::array<const platform::File*, 2> inputs{blob.file(), &index};
  const std::string name = piece_name(into.base, number);
  platform::CreatedFile created = common::create_in_turn(into.directory, name.c_str(), inputs);
  if (!created.file.is_open()) throw PieceCreateError();
  const std::uint32_t length = piece.end - piece.start;
  if (length > common::kFlushBeforeCopiesOver) out.flush();
  const platform::CopyResult copied = blob.copy_to(created.file, piece.start, length);
  switch (copied.status) {
    case platform::CopyResult::Status::ok:
      break;
    case platform::CopyResult::Status::write_failed:
      throw PieceWriteError();
    case platform::CopyResult::Status::read_failed:
    case platform::CopyResult::Status::out_of_memory:
      throw BlobReadError();
  }
  if (!created.file.close()) throw PieceWriteError();
}

void print_piece_line(const std::string& name, const Piece& piece, common::Output& out) {
  std::string line = name;
  line.append(" size=");
  common::append_decimal(line, piece.end - piece.start, 4, ' ');
  line.push_back('\n');
  out.write(line);
}

// Pieces copied ahead by other threads, told of in their order: each
// piece's line goes out once it and every earlier piece are written, and a
// failure ends the split where one thread would have ended it.
struct Ahead {
  std::string name;  // as the report shows it
  std::uint64_t number = 0;
  Piece piece;
};

class PiecesAhead final : public common::CopiesInFlight<Ahead> {
 public:
  PiecesAhead(const std::string& base, const PieceDirectory& into, common::SourceFile& blob,
              const platform::File& index, common::Output& out)
      : CopiesInFlight(into.directory), base_(base), into_(into), blob_(blob), index_(index), out_(out) {
    expect(blob.size());
  }

  // False where the piece is for the walking thread, once every earlier
  // piece is over.
  bool hand_out(std::uint64_t number, const Piece& piece) {
    const std::uint32_t length = piece.end - piece.start;
    if (!piece_fits(piece, blob_.size()) || !goes_ahead(length)) return false;
    // Piece names differ by their numbers: none can repeat one in flight.
    return CopiesInFlight::hand_out(piece_name(into_.base, number), blob_, piece.start, length,
                                    {piece_name(base_, number), number, piece});
  }

  void reached(std::uint64_t job) override {
    const Piece& piece = entry(job).piece;
    if (piece.end - piece.start > common::kFlushBeforeCopiesOver) out_.flush();
  }
  void written(std::uint64_t job) override { print_piece_line(entry(job).name, entry(job).piece, out_); }
  void read_failed(std::uint64_t /*job*/, const platform::CopyResult& /*failed*/) override {
    throw BlobReadError();
  }
  void redo(std::uint64_t job) override {
    const Ahead& ahead = entry(job);
    write_piece(into_, ahead.number, blob_, index_, ahead.piece, out_);
    print_piece_line(ahead.name, ahead.piece, out_);
  }

 private:
  const std::string& base_;
  const PieceDirectory& into_;
  common::SourceFile& blob_;
  const platform::File& index_;
  common::Output& out_;
};

void split(const std::string& base, const std::string& pieces, common::Output& out) {
  common::SourceFile blob = open_blob(base + ".dat");
  print_blob_size(blob.size(), out);
  refuse_device(base + ".len");
  platform::OpenResult index = platform::open_for_reading((base + ".len").c_str());
  if (index.error != 0) throw OpenError();
  SplitIndexReader reader(std::move(index.file));
  const PieceDirectory into(pieces);
  PiecesAhead ahead(pieces, into, blob, reader.file(), out);
  for (std::uint64_t number = 0;; ++number) {
    const auto piece = ahead.next([&] { return reader.next(); });
    if (!piece) break;
    if (ahead.hand_out(number, *piece)) continue;
    ahead.finish();
    if (!piece_fits(*piece, blob.size())) throw BadEntryError();
    write_piece(into, number, blob, reader.file(), *piece, out);
    print_piece_line(piece_name(pieces, number), *piece, out);
  }
  ahead.finish();
}

}  // namespace

int run(std::span<const char* const> arguments, common::Output& out) {
  if (arguments.empty()) return kNoArgument;
  return split_into(arguments.front(), arguments.front(), out);
}

int split_into(const std::string& base, const std::string& pieces, common::Output& out) {
  try {
    split(base, pieces, out);
    return 0;
  } catch (const SplitError& error) {
    out.write(error.message());
    return error.status();
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
}

}  // namespace lensplit
