// The floors: only the work that a design cannot avoid, to measure the
// programs against. They check nothing and print nothing.
//   floor tarvok CONTAINER       reads the input whole, then opens, writes and
//   floor lensplit B             closes each output (members into the current
//                                directory; pieces of B.dat beside B)
//   floor tarvok-copy CONTAINER  reads only the directory, and for each output
//   floor lensplit-copy B        opens it, copies its bytes file to file in the
//                                kernel and closes it
//   floor tarvok-buffer ...      the same through one 1 MiB buffer (pread, write)
//   floor tarvok-threads N ...   the kernel copies on N threads, in no order
// (and lensplit-buffer, lensplit-threads N alike)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// One output: `size` bytes at `offset` of the input, into a new file `name`.
struct Job {
  std::string name;
  off_t offset;
  std::size_t size;
};

void copy_file(int in, const Job& job) {
  const int out = open(job.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  off_t offset = job.offset;
  for (std::size_t size = job.size; size > 0;) {
    const ssize_t n = copy_file_range(in, &offset, out, nullptr, size, 0);
    if (n <= 0) break;
    size -= static_cast<std::size_t>(n);
  }
  close(out);
}

void buffer_file(int in, const Job& job, unsigned char* buffer, std::size_t room) {
  const int out = open(job.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  off_t offset = job.offset;
  for (std::size_t size = job.size; size > 0;) {
    const ssize_t n = pread(in, buffer, size < room ? size : room, offset);
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w <= 0) break;
      done += w;
    }
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  close(out);
}

std::vector<Job> tarvok_jobs(int in) {
  std::string directory;
  static unsigned char block[65536];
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
  std::vector<Job> jobs;
  const auto* d = reinterpret_cast<const unsigned char*>(directory.data());
  std::uint32_t start = be32(d) << 4U;
  for (std::size_t k = 0; d[16 * k + 4] != 0; ++k) {
    const std::uint32_t end = be32(d + 16 * (k + 1)) << 4U;
    char name[14] = {};
    std::memcpy(name, d + 16 * k + 4, 13);
    jobs.push_back({name, 512 + static_cast<off_t>(start), end - start});
    start = end;
  }
  return jobs;
}

std::vector<Job> lensplit_jobs(const std::string& base) {
  std::vector<Job> jobs;
  for_each_piece(base, [&jobs](const char* name, std::uint32_t start, std::uint32_t end) {
    jobs.push_back({name, static_cast<off_t>(start), end - start});
  });
  return jobs;
}

// The outputs, in order on one thread, or on `threads` threads in no order.
void copy_all(int in, const std::vector<Job>& jobs, bool buffered, unsigned threads) {
  if (threads == 0) {
    static unsigned char buffer[1 << 20];
    for (const Job& job : jobs) {
      if (buffered) buffer_file(in, job, buffer, sizeof buffer);
      else copy_file(in, job);
    }
    return;
  }
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) copy_file(in, jobs[i]);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const unsigned threads = argc == 4 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  const char* input = argv[argc - 1];
  if (mode == "tarvok") floor_tarvok(input);
  if (mode == "lensplit") floor_lensplit(input);
  const bool tarvok = mode.starts_with("tarvok-");
  if (tarvok || mode.starts_with("lensplit-")) {
    const int in = open(tarvok ? input : (std::string(input) + ".dat").c_str(), O_RDONLY | O_CLOEXEC);
    const std::vector<Job> jobs = tarvok ? tarvok_jobs(in) : lensplit_jobs(input);
    copy_all(in, jobs, mode.ends_with("-buffer"), threads);
    close(in);
  }
  return 0;
}
