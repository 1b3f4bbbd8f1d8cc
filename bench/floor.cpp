// The floor: only the work the programs' design cannot avoid, to measure them
// against. It reads the input whole, then opens, writes and closes each
// output; it checks nothing and prints nothing.
//   floor tarvok CONTAINER     the members, into the current directory
//   floor lensplit B           B.dat cut at the ends in B.len, beside B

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

void floor_lensplit(const std::string& base) {
  const Whole blob = read_whole((base + ".dat").c_str());
  const Whole index = read_whole((base + ".len").c_str());
  std::uint32_t start = 0;
  std::string name;
  for (std::size_t i = 0; 8 + 4 * i + 4 <= index.size; ++i) {
    std::uint32_t end = 0;
    std::memcpy(&end, index.data + 8 + 4 * i, 4);  // little-endian machines only
    char number[24];
    std::snprintf(number, sizeof number, ".%03zu", i);
    name = base + number;
    write_file(name.c_str(), blob.data + start, end - start);
    start = end;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (std::strcmp(argv[1], "tarvok") == 0) floor_tarvok(argv[2]);
  if (std::strcmp(argv[1], "lensplit") == 0) floor_lensplit(argv[2]);
  return 0;
}
