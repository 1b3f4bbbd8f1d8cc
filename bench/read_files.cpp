// Reads files and throws the bytes away, as a reader of a mount would:
//   read_files FILE...                        each file whole
//   read_files --ranges FILE OFFSET LENGTH... those ranges of one file
// 1 MiB reads; exit status 1 on any failure.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static bool read_range(int fd, off_t offset, off_t length, std::vector<char>& buffer) {
  while (length != 0) {
    const size_t want = length < 0 || static_cast<size_t>(length) > buffer.size()
                            ? buffer.size()
                            : static_cast<size_t>(length);
    const ssize_t got = pread(fd, buffer.data(), want, offset);
    if (got < 0) return false;
    if (got == 0) return length < 0;
    offset += got;
    if (length > 0) length -= got;
  }
  return true;
}

int main(int argc, char** argv) {
  std::vector<char> buffer(1 << 20);
  if (argc >= 3 && std::strcmp(argv[1], "--ranges") == 0) {
    const int fd = open(argv[2], O_RDONLY);
    if (fd < 0) return 1;
    for (int i = 3; i + 1 < argc; i += 2) {
      if (!read_range(fd, std::atoll(argv[i]), std::atoll(argv[i + 1]), buffer)) return 1;
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    if (fd < 0 || !read_range(fd, 0, -1, buffer)) return 1;
    close(fd);
  }
  return 0;
}
