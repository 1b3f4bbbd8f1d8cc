// The C interface over arbitrary bytes, as a program uses it: the walk ends
// in TARVOK_END or one failure, each member's range lies within the
// container, reads never give more than the member holds nor fail on a
// container that stays as it is, and the check agrees with the walk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "require.hpp"
#include "tarvok.h"

namespace {

// One file per fuzzing process, rewritten for each input and removed at
// exit (one object: its path lives as long as it does).
class InputFile {
 public:
  InputFile() : path_(made_path()) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&&) = delete;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  static std::string made_path() {
    std::random_device random;
    return (std::filesystem::temp_directory_path() / ("tarvok-library-fuzz-" + std::to_string(random()))).string();
  }

  std::string path_;
};

const InputFile g_input;  // NOLINT(cert-err58-cpp): without its path the target cannot run at all

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(g_input.path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));  // NOLINT(*-reinterpret-cast)
    FUZZ_REQUIRE(out.good());
  }
  tarvok_container* container = nullptr;
  tarvok_error error;
  FUZZ_REQUIRE(tarvok_open(g_input.path().c_str(), &container, &error) == TARVOK_OK);
  FUZZ_REQUIRE(tarvok_size(container) == size);
  tarvok_member member;
  int code = TARVOK_OK;
  std::uint64_t count = 0;
  bool failed_format = false;
  while ((code = tarvok_next(container, &member, &error)) == TARVOK_OK) {
    FUZZ_REQUIRE(member.index == count++);
    FUZZ_REQUIRE(member.offset >= 512 && member.offset <= size && member.size <= size - member.offset);
    FUZZ_REQUIRE(member.name_size <= 13 && member.name[member.name_size] == '\0');
    std::array<std::uint8_t, 7> buffer{};
    for (const std::uint64_t at : {std::uint64_t{0}, member.size / 2, member.size}) {
      std::size_t done = 99;
      FUZZ_REQUIRE(tarvok_read(container, &member, at, buffer.data(), buffer.size(), &done, &error) == TARVOK_OK);
      FUZZ_REQUIRE(done == std::min<std::uint64_t>(buffer.size(), member.size - at));
      for (std::size_t i = 0; i < done; ++i) FUZZ_REQUIRE(buffer.at(i) == data[member.offset + at + i]);
    }
  }
  if (code == TARVOK_E_FORMAT) {
    failed_format = true;
    FUZZ_REQUIRE(error.check == 33 || error.check == 39 || error.check == 44 || error.check == 51);
    FUZZ_REQUIRE(error.message[0] != '\0');
  } else {
    FUZZ_REQUIRE(code == TARVOK_END);
  }
  FUZZ_REQUIRE(tarvok_next(container, &member, &error) == TARVOK_END);
  unsigned errors = 0;
  unsigned notes = 0;
  FUZZ_REQUIRE(tarvok_check_open(container, nullptr, nullptr, &errors, &notes, &error) == TARVOK_OK);
  if (failed_format) FUZZ_REQUIRE(errors != 0);  // a walk that fails is an error for check too
  tarvok_close(container);
  return 0;
}
