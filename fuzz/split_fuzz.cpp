// The split index reader and the piece bounds over arbitrary index bytes and
// a blob size: every entry is decoded in order, pieces chain end to start, and
// no piece accepted for writing leaves the blob.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_order.hpp"
#include "piece.hpp"
#include "require.hpp"
#include "split_index_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::array<std::uint8_t, 4096> blob_bytes{};
  if (size < 2) return 0;
  const std::span<const std::uint8_t> input(data, size);
  // The first two bytes choose the blob's size; the rest is the index.
  const std::size_t blob_size =
      ((std::size_t{input[0]} << 8U) | input[1]) % (blob_bytes.size() + 1);
  const std::span<const std::uint8_t> blob = std::span(blob_bytes).first(blob_size);
  const std::span<const std::uint8_t> index = input.subspan(2);

  const int fd = memfd_create("split-index", MFD_CLOEXEC);
  FUZZ_REQUIRE(fd >= 0);
  FUZZ_REQUIRE(write(fd, index.data(), index.size()) == static_cast<ssize_t>(index.size()));
  FUZZ_REQUIRE(lseek(fd, 0, SEEK_SET) == 0);
  lensplit::SplitIndexReader reader{platform::File(fd)};

  const std::size_t entries = index.size() < 8 ? 0 : (index.size() - 8) / 4;
  std::size_t count = 0;
  std::uint32_t previous_end = 0;
  while (const auto piece = reader.next()) {
    FUZZ_REQUIRE(count < entries);
    FUZZ_REQUIRE(piece->start == previous_end);
    FUZZ_REQUIRE(piece->end == common::read_u32_le(index, 8 + 4 * count));
    if (lensplit::piece_fits(*piece, blob.size())) {
      FUZZ_REQUIRE(piece->start <= piece->end && piece->end <= blob.size());
      const auto bytes = blob.subspan(piece->start, piece->end - piece->start);
      FUZZ_REQUIRE(bytes.data() >= blob.data() &&
                   bytes.data() + bytes.size() <= blob.data() + blob.size());
    } else {
      FUZZ_REQUIRE(piece->end < piece->start || piece->end > blob.size());
    }
    previous_end = piece->end;
    ++count;
  }
  FUZZ_REQUIRE(count == entries);
  return 0;
}
