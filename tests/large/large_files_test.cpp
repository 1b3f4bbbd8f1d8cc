// Inputs past the 32-bit and 31-bit sizes, made as sparse files. They need
// several GiB of memory and disk, so they carry the "large" label.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern;

// ASSERT_ macros return from the function, so they need a void one like this; read_at returns a
// value and so uses EXPECT_. The write falls inside a file already at full size, so it leaves the
// length alone.
void write_at(const fs::path& path, std::uint64_t offset, const Bytes& bytes) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

Bytes read_at(const fs::path& path, std::uint64_t offset, std::size_t count) {
  Bytes bytes(count);
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, bytes.data(), count, static_cast<off_t>(offset)),
            static_cast<ssize_t>(count));
  close(fd);
  return bytes;
}

TEST(LargeFiles, TarvokWalksContainersAround4GiB) {
  for (const std::uint64_t size :
       {(std::uint64_t{1} << 32) - 1, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1024}) {
    // A new directory for each size, so the HIGH checked below cannot be left over from an earlier
    // round.
    testing_support::TempDir dir;
    const fs::path container = dir / "big.tvk";
    // One 16-byte member as high as the container and the 32-bit data offsets
    // allow: for the largest, container bytes 4 GiB + 480 to 4 GiB + 496.
    const std::uint32_t paragraph =
        static_cast<std::uint32_t>(std::min<std::uint64_t>((size - 512) / 16 - 1, 0x0FFFFFFE));
    testing_support::write_file(
        container, testing_support::build_container({{"HIGH", paragraph}}, paragraph + 1));
    // Growing the file leaves a hole that reads as zeros. Only the directory and the member's 16
    // bytes are really written.
    fs::resize_file(container, size);
    const Bytes high = pattern(16, paragraph);
    write_at(container, 512 + std::uint64_t{paragraph} * 16, high);

    testing_support::RunOptions options;
    options.cwd = dir.path();
    const auto result = testing_support::run_program(TARVOK_BINARY, {"big.tvk"}, options);
    // The window's 13th byte is the top byte of the terminator's offset field.
    std::string window = "HIGH";
    // The three paragraphs are 0x0FFFFFDE, 0x0FFFFFDF and 0x0FFFFFFE, so the byte added after
    // these 12 is 0x0F each time.
    window.resize(12, '\0');
    window.push_back(static_cast<char>((paragraph + 1) >> 24));
    EXPECT_EQ(result.out, "name : " + window + "\n") << size;
    EXPECT_EQ(result.status, 0) << size;
    EXPECT_EQ(testing_support::read_file(dir / "HIGH"), high) << size;
  }
}

TEST(LargeFiles, LensplitCutsABlobPast2GiB) {
  testing_support::TempDir dir;
  // 2147483664, just past the largest signed 32-bit value, so an end offset read as signed would
  // turn negative.
  const std::uint64_t first = (std::uint64_t{1} << 31) + 16;
  testing_support::write_file(dir / "B.dat", Bytes{});
  fs::resize_file(dir / "B.dat", first + 32);
  const Bytes tail = pattern(48, 2);
  // The 48 bytes straddle the cut: 16 end the first piece and 32 are the whole second piece.
  write_at(dir / "B.dat", first - 16, tail);
  Bytes index = testing_support::bytes_of("HEADER..");
  for (std::uint64_t end : {first, first + 32}) {
    // Low byte first: 0x80000010 is stored as 10 00 00 80.
    for (int i = 0; i < 4; ++i) index.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
  }
  testing_support::write_file(dir / "B.len", index);

  testing_support::RunOptions options;
  options.cwd = dir.path();
  const auto result = testing_support::run_program(LENSPLIT_BINARY, {"B"}, options);
  EXPECT_EQ(result.out, "file size = 2147483696\nB.000 size=2147483664\nB.001 size=  32\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(fs::file_size(dir / "B.000"), first);
  // Only the last 16 bytes are read back, since loading the whole piece would take 2 GiB; the size
  // check above covers its length.
  EXPECT_EQ(read_at(dir / "B.000", first - 16, 16), Bytes(tail.begin(), tail.begin() + 16));
  EXPECT_EQ(testing_support::read_file(dir / "B.001"), Bytes(tail.begin() + 16, tail.end()));
}

}  // namespace
