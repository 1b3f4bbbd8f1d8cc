// How fast can a whole file be read into fresh memory? Compares the ways a
// buffer can be had: malloc (what ByteBuffer uses), an anonymous mapping, one
// aligned to 2 MiB that asks for huge pages (madvise MADV_HUGEPAGE), and
// mappings populated in bulk (MAP_POPULATE). Prints the median of several
// rounds per way, alternating the ways.
//   buffer_fill FILE [ROUNDS]

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

enum class Way { malloc_, mmap_, hugepage, populate, hugepage_populate };
const char* name(Way way) {
  switch (way) {
    case Way::malloc_: return "malloc";
    case Way::mmap_: return "mmap";
    case Way::hugepage: return "mmap 2 MiB-aligned + MADV_HUGEPAGE";
    case Way::populate: return "mmap + MAP_POPULATE";
    case Way::hugepage_populate: return "MADV_HUGEPAGE + MADV_POPULATE_WRITE";
  }
  return "";
}

// Gets `size` bytes of fresh memory the given way; `release` frees it.
struct Block {
  unsigned char* data;
  void* base;
  std::size_t length;
};

Block get(Way way, std::size_t size) {
  if (way == Way::malloc_) {
    auto* p = static_cast<unsigned char*>(std::malloc(size));
    return {p, p, 0};
  }
  const int extra = way == Way::populate ? MAP_POPULATE : 0;
  const bool huge = way == Way::hugepage || way == Way::hugepage_populate;
  const std::size_t length = huge ? size + kHuge : size;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extra, -1, 0);
  auto* p = static_cast<unsigned char*>(base);
  if (huge) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    p += (kHuge - at % kHuge) % kHuge;
    madvise(p, size, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (way == Way::hugepage_populate) madvise(p, size, MADV_POPULATE_WRITE);
#endif
  }
  return {p, base, length};
}

void release(const Block& b) {
  if (b.length == 0) {
    std::free(b.base);
  } else {
    munmap(b.base, b.length);
  }
}

double fill_once(Way way, const char* path) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(path, O_RDONLY);
  struct stat info {};
  fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  const Block b = get(way, size);
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = read(fd, b.data + got, std::min<std::size_t>(size - got, 0x7ffff000));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  release(b);
  return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const Way ways[] = {Way::malloc_, Way::mmap_, Way::hugepage, Way::populate,
                      Way::hugepage_populate};
  std::vector<std::vector<double>> times(std::size(ways));
  for (int r = 0; r <= rounds; ++r) {  // round 0 warms the page cache
    for (std::size_t w = 0; w < std::size(ways); ++w) {
      const double t = fill_once(ways[w], argv[1]);
      if (r > 0) times[w].push_back(t);
    }
  }
  const double base = [&] {
    auto t = times[0];
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }();
  for (std::size_t w = 0; w < std::size(ways); ++w) {
    auto& t = times[w];
    std::sort(t.begin(), t.end());
    std::printf("%-40s median %8.1f ms  min %8.1f  max %8.1f  ratio to malloc %.2f\n",
                name(ways[w]), t[t.size() / 2], t.front(), t.back(), t[t.size() / 2] / base);
  }
  return 0;
}
