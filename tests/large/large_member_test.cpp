// A member larger than a 32-bit program could ever hold in memory, in a
// sparse container of 3 GiB: the Linux and the Windows programs alike copy it
// where it lies. It writes almost 3 GiB, so it carries the "large" label.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

void write_at(const fs::path& path, std::uint64_t offset, const Bytes& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),  // NOLINT(*-reinterpret-cast)
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

Bytes read_at(const fs::path& path, std::uint64_t offset, std::size_t count) {
  Bytes bytes(count);
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()),  // NOLINT(*-reinterpret-cast)
            static_cast<std::streamsize>(count));
  EXPECT_EQ(file.gcount(), static_cast<std::streamsize>(count)) << path << " at " << offset;
  return bytes;
}

TEST(LargeMember, AMemberOf29GiBIsCopiedWhereItLies) {
  testing_support::TempDir dir;
  const std::uint64_t big = std::uint64_t{29} * (std::uint64_t{1} << 30) / 10 / 16 * 16;
  const std::uint64_t container_size = std::uint64_t{3} << 30;
  const auto big_paragraphs = static_cast<std::uint32_t>(big / 16);
  const fs::path container = dir / "big.tvk";
  testing_support::write_file(
      container,
      testing_support::build_container({{"BIG", 0}, {"SMALL", big_paragraphs}}, big_paragraphs + 1));
  fs::resize_file(container, container_size);
  // Marks at the start, in the middle and at the end of BIG, then SMALL.
  const std::vector<std::uint64_t> marks = {0, big / 2 + 5, big - 16};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    write_at(container, 512 + marks[i], testing_support::pattern(16, static_cast<unsigned>(i)));
  }
  const Bytes small = testing_support::pattern(16, 9);
  write_at(container, 512 + big, small);

  testing_support::RunOptions options;
  options.cwd = dir.path();
  const auto result = testing_support::run_program(TARVOK_BINARY, {"big.tvk"}, options);
  // Offsets past 2^24 paragraphs: each window's 13th byte is the top byte
  // of the next offset field; the file names stop at the first NUL.
  const auto line = [big_paragraphs](const std::string& name) {
    std::string window = name;
    window.resize(12, '\0');
    window.push_back(static_cast<char>(big_paragraphs >> 24));
    return "name : " + window + "\n";
  };
  EXPECT_EQ(result.out, line("BIG") + line("SMALL"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(fs::file_size(dir / "BIG"), big);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(read_at(dir / "BIG", marks[i], 16), testing_support::pattern(16, static_cast<unsigned>(i)))
        << marks[i];
  }
  EXPECT_EQ(read_at(dir / "BIG", big / 4, 16), Bytes(16, 0));
  EXPECT_EQ(testing_support::read_file(dir / "SMALL"), small);
}

}  // namespace
