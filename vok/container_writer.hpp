#pragma once

// Writes containers that tarvok extracts to exactly the files they were made
// from: the inputs are sized and their names checked first, every refusal
// said in one pass; then the directory, and each input's bytes and padding,
// copied by the system where it can. vok pack writes from files; the edit
// commands also from ranges of the container they rewrite.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context.hpp"
#include "pack_files.hpp"
#include "platform.hpp"
#include "source_file.hpp"

namespace vok {

struct Input {
  std::string path;  // what messages name it by
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t padded = 0;  // its size in the container: whole paragraphs
  // A pipe's bytes, read when it was sized; regular files are opened again.
  std::unique_ptr<common::SourceFile> held;
  std::pair<std::uint64_t, std::uint64_t> identity;  // checked again when it is copied
  // A member kept from a container: its bytes at `offset` there.
  common::SourceFile* container = nullptr;
  std::uint64_t offset = 0;
};

// What the notes of a write say: -q silences them, -v names each file padded
// (and each member as it is written) where a summary would do.
struct Notes {
  bool quiet = false;
  bool verbose = false;
};

// Whether `name` can be a member's name that tarvok extracts exactly: at
// most 12 bytes, valid UTF-8, not refused by tarvok, held by Windows; false
// after saying why of `who`.
bool name_fits(std::string_view name, std::string_view who, Context& context);

// Sizes one file and checks its name (its base name unless it has one);
// false, after saying why, when it is refused.
bool take_input(Input& input, bool pad, bool say_padding, Context& context);

// Sizes every file and checks its name, saying what is refused, all in one
// pass: nothing, after a closing line, when one is refused (`refused` counts
// those said already).
std::optional<std::vector<Input>> take_inputs(std::vector<PackFile> files, std::size_t refused,
                                              bool pad, Notes notes, Context& context);

// Tells --progress what writing `inputs` will take.
void expect_inputs(const std::vector<Input>& inputs, Context& context) noexcept;

// The directory of a container of `inputs`: one slot per member and a
// terminator; when it runs past byte 512, the data begin right after it.
// Nothing, after saying why, when the format cannot hold them.
std::optional<std::vector<std::uint8_t>> directory_for(const std::vector<Input>& inputs,
                                                       Context& context);

// Writes the container to `out`: the directory, each input with its
// padding, and the paragraph that an empty last member needs. False after
// saying why an input failed, or with the system's code in `write_error`
// when writing failed.
bool write_container(const std::vector<std::uint8_t>& directory, std::vector<Input>& inputs,
                     bool verbose, platform::File& out, platform::ErrorCode& write_error,
                     Context& context);

}  // namespace vok
