#include "split_run.hpp"

#include <new>
#include <string>

#include "decimal.hpp"
#include "platform.hpp"
#include "split_error.hpp"
#include "split_index_reader.hpp"

namespace lensplit {

namespace {

// A blob that is not a regular file (a pipe) is read to its end, up to what
// the 32-bit entries can reach.
constexpr std::size_t kStreamLimit = 0xFFFFFFFFU;

common::ByteBuffer read_blob(const std::string& path) {
  platform::WholeFile blob = platform::read_entire_file(path.c_str(), kStreamLimit);
  if (blob.status != platform::WholeFile::Status::ok) throw OpenError();
  return std::move(blob.buffer);
}

void print_blob_size(std::size_t size, common::Output& out) {
  std::string line = "file size = ";
  common::append_decimal(line, size);
  line.push_back('\n');
  out.write(line);
}

void write_piece(const std::string& name, std::span<const std::uint8_t> bytes) {
  platform::File piece = platform::create_or_truncate(name.c_str());
  if (!piece.is_open()) throw PieceCreateError();
  if (!piece.write_all(bytes)) throw PieceWriteError();
  if (!piece.close()) throw PieceWriteError();
}

void split(const std::string& base, common::Output& out) {
  const common::ByteBuffer blob = read_blob(base + ".dat");
  print_blob_size(blob.size(), out);

  platform::OpenResult index = platform::open_for_reading((base + ".len").c_str());
  if (index.error != 0) throw OpenError();
  SplitIndexReader reader(std::move(index.file));

  std::string name = base + ".";
  const std::size_t stem = name.size();
  std::string line;
  for (std::uint64_t number = 0;; ++number) {
    const auto piece = reader.next();
    if (!piece) return;
    if (!piece_fits(*piece, blob.size())) throw BadEntryError();
    const std::uint32_t length = piece->end - piece->start;

    name.resize(stem);
    common::append_decimal(name, number, 3, '0');
    write_piece(name, blob.bytes().subspan(piece->start, length));

    line.assign(name).append(" size=");
    common::append_decimal(line, length, 4, ' ');
    line.push_back('\n');
    out.write(line);
  }
}

}  // namespace

int run(std::span<const char* const> arguments, common::Output& out) {
  if (arguments.empty()) return kNoArgument;
  try {
    split(arguments.front(), out);
    return 0;
  } catch (const SplitError& error) {
    out.write(error.message());
    return error.status();
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
}

}  // namespace lensplit
