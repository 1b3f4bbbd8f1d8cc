// The floors: only the work that a design cannot avoid, to measure the
// programs against. They check nothing and print nothing.
//   floor tarvok CONTAINER       reads the input whole, then opens, writes and
//   floor lensplit B             closes each output (members into the current
//                                directory; pieces of B.dat beside B)
//   floor tarvok-copy CONTAINER  reads only the directory, and for each output
//   floor lensplit-copy B        opens it, copies its bytes file to file in the
//                                kernel and closes it

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Whole {
  unsigned char* data;
  std::size_t size;
};

Whole read_whole(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  auto* data = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = read(fd, data + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return {data, size};
}

void write_file(const char* name, const unsigned char* bytes, std::size_t size) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) break;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24U) | (std::uint32_t{p[1]} << 16U) |
         (std::uint32_t{p[2]} << 8U) | p[3];
}

void floor_tarvok(const char* path) {
  const Whole c = read_whole(path);
  std::uint32_t start = be32(c.data) << 4U;
  for (std::size_t k = 0; c.data[16 * k + 4] != 0; ++k) {
    const std::uint32_t end = be32(c.data + 16 * (k + 1)) << 4U;
    char name[14] = {};
    std::memcpy(name, c.data + 16 * k + 4, 13);
    write_file(name, c.data + 512 + start, end - start);
    start = end;
  }
}

// Calls `write(name, start, end)` for each piece of the index at `base`.
template <typename Write>
void for_each_piece(const std::string& base, Write write) {
  const Whole index = read_whole((base + ".len").c_str());
  std::uint32_t start = 0;
  std::string name;
  for (std::size_t i = 0; 8 + 4 * i + 4 <= index.size; ++i) {
    std::uint32_t end = 0;
    std::memcpy(&end, index.data + 8 + 4 * i, 4);  // little-endian machines only
    char number[24];
    std::snprintf(number, sizeof number, ".%03zu", i);
    name = base + number;
    write(name.c_str(), start, end);
    start = end;
  }
}

void floor_lensplit(const std::string& base) {
  const Whole blob = read_whole((base + ".dat").c_str());
  for_each_piece(base, [&blob](const char* name, std::uint32_t start, std::uint32_t end) {
    write_file(name, blob.data + start, end - start);
  });
}

// Copies `size` bytes at `offset` of `in` into a new file `name`.
void copy_file(int in, off_t offset, std::size_t size, const char* name) {
  const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (size > 0) {
    const ssize_t n = copy_file_range(in, &offset, out, nullptr, size, 0);
    if (n <= 0) break;
    size -= static_cast<std::size_t>(n);
  }
  close(out);
}

void floor_tarvok_copy(const char* path) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  std::string directory;
  unsigned char block[65536];
  // The directory, read a block at a time up to its terminator.
  for (off_t at = 0;; at += static_cast<off_t>(sizeof block)) {
    const ssize_t n = pread(in, block, sizeof block, at);
    if (n <= 0) break;
    directory.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n));
    bool ended = false;
    for (std::size_t k = 0; 16 * k + 4 < directory.size(); ++k) {
      if (directory[16 * k + 4] == 0) {
        ended = true;
        break;
      }
    }
    if (ended) break;
  }
  const auto* d = reinterpret_cast<const unsigned char*>(directory.data());
  std::uint32_t start = be32(d) << 4U;
  for (std::size_t k = 0; d[16 * k + 4] != 0; ++k) {
    const std::uint32_t end = be32(d + 16 * (k + 1)) << 4U;
    char name[14] = {};
    std::memcpy(name, d + 16 * k + 4, 13);
    copy_file(in, 512 + static_cast<off_t>(start), end - start, name);
    start = end;
  }
  close(in);
}

void floor_lensplit_copy(const std::string& base) {
  const int blob = open((base + ".dat").c_str(), O_RDONLY | O_CLOEXEC);
  for_each_piece(base, [blob](const char* name, std::uint32_t start, std::uint32_t end) {
    copy_file(blob, static_cast<off_t>(start), end - start, name);
  });
  close(blob);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "tarvok") == 0) floor_tarvok(argv[2]);
  if (std::strcmp(argv[1], "lensplit") == 0) floor_lensplit(argv[2]);
  if (std::strcmp(argv[1], "tarvok-copy") == 0) floor_tarvok_copy(argv[2]);
  if (std::strcmp(argv[1], "lensplit-copy") == 0) floor_lensplit_copy(argv[2]);
  return 0;
}
