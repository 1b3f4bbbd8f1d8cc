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

#include "reporter.hpp"
#include "inputs.hpp"
#include "platform.hpp"
#include "source_file.hpp"

namespace vok {

// What the notes of a write say: -q silences them, -v names each file padded
// (and each member as it is written) where a summary would do.
struct Notes {
  bool quiet = false;
  bool verbose = false;
};

// Whether `name` can be a member's name that tarvok extracts exactly: at
// most 12 bytes, valid UTF-8, not refused by tarvok, held by Windows; false
// after saying why of `who`.
bool name_fits(std::string_view name, std::string_view who, Reporter& context);

// Sizes every file from the `first` input on and checks its name, saying
// what is refused, all in one pass: false, after a closing line, when one is
// refused (`refused` counts those said already). A file that is `written`,
// the container being written (reached by any name), is skipped with a
// line, as it would hold itself.
bool take_inputs(Inputs& inputs, std::size_t first, std::size_t refused, bool pad, Notes notes,
                 Reporter& context, const std::optional<platform::FileIdentity>& written = std::nullopt);

// Tells --progress what writing `inputs` will take.
void expect_inputs(const Inputs& inputs, Reporter& context) noexcept;

// Whether the format can hold `inputs`: false after saying why not.
bool directory_holds(const Inputs& inputs, Reporter& context);

// Writes the container to `out`: the directory (one slot per member and a
// terminator; when it runs past byte 512, the data begin right after it),
// each input with its padding, and the paragraph that an empty last member
// needs. False after saying why an input failed, or with the system's code
// in `write_error` when writing failed.
bool write_container(Inputs& inputs, bool verbose, platform::File& out,
                     platform::ErrorCode& write_error, Reporter& context);

}  // namespace vok
