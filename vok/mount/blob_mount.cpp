// vok blob mount: the pieces that lensplit would write, as a read-only
// directory.

#include <memory>
#include <new>
#include <string>

#include "blob_input.hpp"
#include "commands.hpp"
#include "decimal.hpp"
#include "mount_server.hpp"
#include "mount_table.hpp"
#include "piece.hpp"
#include "platform.hpp"
#include "split_error.hpp"
#include "status.hpp"

namespace vok {

namespace {

// Fills a mount table with the pieces that the index of B describes, then serves it as a
// directory. run_blob_mount checks the command line and gives fill_and_serve a function that opens
// the index and calls add_pieces. The blob moves into a BlobSource owned by the table, and each
// piece is recorded as a name, an offset and a length, so no piece data are read while filling. An
// entry where lensplit would stop ends the pieces but still lets the mount go ahead; an index that
// cannot be read, or does not end, prevents it.
constexpr std::string_view kAbout =
    "Usage: vok blob mount [OPTION...] B MOUNTPOINT\n"
    "Show the pieces that 'lensplit B' would write, B.000, B.001, ... (base name\n"
    "only), as a read-only directory at MOUNTPOINT, without writing any. An entry\n"
    "where lensplit would stop ends them (said on standard error). Pieces are\n"
    "read from B.dat while mounted.\n"
    "\n";

constexpr std::string_view kAfter =
    "\n"
    "In the background vok returns once the mount answers. Unmount with\n"
    "'fusermount3 -u MOUNTPOINT' (or umount as root), or end 'vok blob mount -f'\n"
    "with Ctrl-C or SIGTERM: it unmounts and exits 0. Pieces are read-only, with\n"
    "B.dat's read permissions and modification time, owned by the user who\n"
    "mounts.\n"
    "\n"
    "Exit status: 0 once mounted (with -f: once unmounted), 1 when B.dat or B.len\n"
    "cannot be opened or read or the mount cannot be made (nothing is mounted),\n"
    "2 for a bad command line, a MOUNTPOINT that is a mount already, or a build\n"
    "without mount.\n";

// The most pieces taken from an index that is not a regular file: some
// 600 MiB of table.
constexpr std::uint64_t kMostStreamedPieces = std::uint64_t{1} << 24;

// Reads B.dat's pieces for the mount, from any serving thread.
class BlobSource final : public MountSource {
 public:
  explicit BlobSource(common::SourceFile blob) : blob_(std::move(blob)) {}
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) noexcept override {
    // The order matters: the subtraction cannot wrap once offset is known to be within the size,
    // whereas offset plus length could overflow. With a size of 100, 20 bytes at 90 are refused
    // since only 10 remain, and 10 bytes at 90 pass.
    if (offset > blob_.size() || into.size() > blob_.size() - offset) return false;
    return blob_.read(offset, into) == 0;
  }
  [[nodiscard]] const platform::File* file() const noexcept override { return blob_.file(); }

 private:
  common::SourceFile blob_;
};

// The pieces into the table, up to where lensplit stops (said). False when
// B.len cannot be read (said).
bool add_pieces(const std::string& base, BlobIndex& opened, MountTable& table, Context& context) {
  // Taken before the next line moves the blob away; after that the file must not be reached
  // through opened.blob any more.
  const auto times = MountTable::SourceTimes::of(opened.blob.file());
  // Comes before any add_file, which names no source of its own. The blob's size is still needed
  // below, and is read from opened.blob_size because the blob itself has gone.
  table.add_source(std::make_unique<BlobSource>(std::move(opened.blob)), times, base + ".dat");
  try {
    for (std::uint64_t number = 0;; ++number) {
      const auto piece = opened.reader->next();
      if (!piece) return true;
      // The start of a piece is the end of the one before. In a blob of 100 bytes, a piece from 60
      // to 40 ends before the previous end, and one from 60 to 120 ends beyond the blob. Either
      // way the result is true, so the pieces added so far are shown.
      if (!lensplit::piece_fits(*piece, opened.blob_size)) {
        std::string message = "entry ";
        common::append_decimal(message, number);
        message += piece->end < piece->start ? " ends before the previous end" : " ends beyond the blob";
        message += ": lensplit stops there; later pieces not shown";
        context.diagnose(base + ".len", message);
        return true;
      }
      const std::string name = lensplit::piece_name(base, number);
      if (!piece_name_fits(name)) {
        context.diagnose(base + ".len", name_too_long(number) + "; later pieces not shown");
        return true;
      }
      // A regular index is bounded by its size; a stream might never end.
      if (!opened.index_sized && number >= kMostStreamedPieces) {
        // Numbers start at 0, so 16777216 pieces, numbered up to 16777215, are accepted and one
        // more is refused. A stream of exactly that many ends normally, since its end is seen
        // before this test. Unlike the stops above this returns false, so no partial directory is
        // mounted.
        std::string message = "the index does not end (more than ";
        common::append_decimal(message, kMostStreamedPieces);
        context.diagnose(base + ".len", message + " pieces)");
        return false;
      }
      // The length cannot wrap, because piece_fits has already turned away an end before the
      // start: from 100 to 250 gives 150 bytes at offset 100. Only the last part of the path is
      // kept, as the mount is one flat directory.
      table.add_file(platform::base_name(name), piece->start, piece->end - piece->start);
    }
  } catch (const lensplit::SplitError&) {
    context.diagnose(base + ".len", "read error");
    return false;
  }
}

}  // namespace

int run_blob_mount(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kMountOptions);
  if (const auto settled = settle_mount_command(parsed, "blob mount", kAbout, kAfter, context)) {
    return *settled;
  }
  const auto& operands = parsed.args.operands;
  if (operands.size() != 2) return context.usage_error("blob mount", "a base path B and a mount point are needed");
  const std::string base = operands.front();
  return fill_and_serve(parsed.args, operands.back(), context, [&](MountTable& table) {
    auto opened = open_blob_index(base, context);
    // A failed open gives false before add_pieces is reached, so the index is dereferenced only
    // when there is one.
    return opened && add_pieces(base, *opened, table, context);
  });
}

}  // namespace vok
