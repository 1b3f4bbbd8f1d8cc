// The whole extraction of an arbitrary container inside a private temporary
// directory, emptied after each input: nothing is created outside it, and
// every file left is a regular file holding exactly its member's bytes (or
// nothing, for a member whose data fail check 51). The name lines printed are
// checked too.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "container_walker.hpp"
#include "error.hpp"
#include "extract_container.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "require.hpp"
#include "utf8.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Keeps what the extraction prints in memory, in order, so that it can be compared byte for byte
// with the expected output.
class Recording final : public common::Output {
 public:
  using Output::write;
  void write(std::span<const std::uint8_t> bytes) override {
    text.insert(text.end(), bytes.begin(), bytes.end());
  }
  Bytes text;
};

struct Place {
  fs::path root;
  fs::path container;
  fs::path work;
};

// Makes the directories on the first call and gives the same ones afterwards. It also moves the
// whole process into `work`, which is where extracted files then land.
const Place& place() {
  static const Place made = [] {
    std::string pattern = (fs::temp_directory_path() / "extract-fuzz-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real path only
    // after this call.
    FUZZ_REQUIRE(mkdtemp(pattern.data()) != nullptr);
    Place p{pattern, fs::path(pattern) / "in" / "c.tvk", fs::path(pattern) / "work"};
    fs::create_directory(p.root / "in");
    fs::create_directory(p.work);
    FUZZ_REQUIRE(chdir(p.work.c_str()) == 0);
    FUZZ_REQUIRE(std::atexit([] { fs::remove_all(place().root); }) == 0);
    return p;
  }();
  return made;
}

Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What an extraction must leave and print, worked out from the walker.
void expected(std::span<const std::uint8_t> c, std::map<std::string, Bytes>& files, Bytes& out) {
  try {
    tarvok::SpanSlots slots(c);
    tarvok::ContainerWalker walker(slots);
    while (const auto entry = walker.next()) {
      const std::size_t valid = common::valid_utf8_prefix(entry->window);
      const std::string prefix = "name : ";
      out.insert(out.end(), prefix.begin(), prefix.end());
      // The whole valid part of the window is expected, zero bytes included, not just the file
      // name taken from it.
      out.insert(out.end(), entry->window.begin(),
                 entry->window.begin() + static_cast<long>(valid));
      // Text that breaks off ends the output without a newline: a window of "ab" then FF gives
      // "name : ab", no file, and no later member.
      if (valid != entry->window.size()) return;
      out.push_back('\n');
      const std::string name(tarvok::member_file_name(entry->window));
      // The name line is already out by now, so a refused name is printed but leaves no file.
      if (!tarvok::is_acceptable_name(name)) return;
      // Comes before member_range, which can throw: a member with bad offsets then still counts as
      // an empty file. For a name seen before, it drops the earlier member's bytes.
      files[name].clear();
      const auto bytes = tarvok::bytes_in(c, walker.member_range(*entry));
      files[name].assign(bytes.begin(), bytes.end());
    }
  } catch (const tarvok::FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Place& p = place();
  const std::span<const std::uint8_t> input(data, size);
  {
    // The inner scope closes the stream, so the bytes are on disk before the extraction opens the
    // file.
    std::ofstream file(p.container, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Recording out;
  // Failures are normal for arbitrary input, and the checks below still run after one: what was
  // printed and written up to that point must match too.
  try {
    tarvok::extract_container(p.container.c_str(), out);
  } catch (const tarvok::Error&) {
  } catch (const std::bad_alloc&) {
  }

  std::map<std::string, Bytes> want;
  Bytes want_out;
  expected(input, want, want_out);
  FUZZ_REQUIRE(out.text == want_out);

  std::set<std::string> top;
  // Catches a file made one level above `work`, beside the two directories that belong there.
  for (const auto& entry : fs::directory_iterator(p.root)) top.insert(entry.path().filename());
  FUZZ_REQUIRE((top == std::set<std::string>{"in", "work"}));
  std::size_t inputs = 0;
  for (const auto& entry : fs::directory_iterator(p.root / "in")) {
    FUZZ_REQUIRE(entry.path() == p.container);
    ++inputs;
  }
  FUZZ_REQUIRE(inputs == 1);

  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(p.work)) {
    const std::string name = entry.path().filename();
    // is_regular_file follows links, so a link to a regular file would pass without the second
    // test.
    FUZZ_REQUIRE(entry.is_regular_file() && !entry.is_symlink());
    const auto it = want.find(name);
    FUZZ_REQUIRE(it != want.end());
    FUZZ_REQUIRE(read_all(entry.path()) == it->second);
    // Leaves `work` empty for the next input, whose count would otherwise include this file.
    fs::remove(entry.path());
    ++left;
  }
  // The loop showed that each file left is wanted; equal counts show that none is missing. With a
  // and b wanted and only a left, 1 is not 2.
  FUZZ_REQUIRE(left == want.size());
  return 0;
}
