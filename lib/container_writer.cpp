#include "container_writer.hpp"

#include <array>
#include <numeric>
#include <utility>

#include "decimal.hpp"
#include "escape.hpp"
#include "name_places.hpp"
#include "name_rules.hpp"
#include "platform.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

// A directory slot is a 4-byte offset and 12 name bytes. Offsets count paragraphs of this same
// size, so one constant serves both.
constexpr std::size_t kSlot = 16;
constexpr std::size_t kNameBytes = 12;
// Offsets count from this byte of the container, not from byte 0.
constexpr std::size_t kHeaderArea = 512;
// The largest offset field whose byte offset keeps 32 bits.
constexpr std::uint64_t kMaxParagraph = 0x0FFFFFFF;
// From this offset on, a field's top byte is not 0: a 12-byte name before it
// would take that byte as its 13th.
constexpr std::uint64_t kThirteenthByteFrom = std::uint64_t{1} << 24;


// Most significant byte first: 0x0123 becomes 00 00 01 23. `out` must already reach to at + 4.
void put_u32_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  }
}


// 1 gives 16, 16 stays 16, and 0 stays 0, so an empty input takes no room and shares its offset
// with the next member.
std::uint64_t padded_size(std::uint64_t size) noexcept { return (size + kSlot - 1) / kSlot * kSlot; }

// The paragraph of the data area at which the first member starts: right
// after a directory that runs past byte 512.
std::uint64_t first_paragraph(std::size_t members) noexcept {
  // The extra slot is the terminator. 31 members fill 32 slots, exactly 512 bytes, and the data
  // start at paragraph 0; 32 members need 528 bytes and start at paragraph 1.
  const std::uint64_t slots = members + 1;
  return slots * kSlot > kHeaderArea ? (slots * kSlot - kHeaderArea) / kSlot : 0;
}

// Writes the input's bytes and padding to `out`; false after saying why, or
// with the system's code in `write_error` when writing failed.
bool write_input(const Inputs& inputs, const Input& input, platform::File& out,
                 platform::ErrorCode& write_error, Reporter& context) {
  common::SourceFile reopened;
  common::SourceFile* source = inputs.source_of(input);
  // A kept member lies somewhere inside the old container; other inputs are read from their own
  // beginning.
  const std::uint64_t offset = input.from == Input::From::kept ? input.where : 0;
  if (source == nullptr) {
    common::SourceFile::Opened opened = common::SourceFile::open(inputs.path(input), common::kStreamLimit);
    if (opened.status != common::SourceFile::Status::ok) {
      context.diagnose(inputs.who(input), platform::error_text(opened.error));
      return false;
    }
    reopened = std::move(opened.source);
    source = &reopened;
    // The directory has been written from the size noted earlier, so another size would put the
    // later members off their offsets.
    if (source->size() != input.size || source->identity() != inputs.identity(input)) {
      context.diagnose(inputs.who(input), "changed while packing");
      return false;
    }
  }
  const platform::CopyResult copied = source->copy_to(out, offset, input.size);
  if (copied.status == platform::CopyResult::Status::read_failed) {
    context.diagnose(inputs.who(input), platform::error_text(copied.error));
    return false;
  }
  if (copied.status != platform::CopyResult::Status::ok) {
    // The caller tells a failed write from an input failure by a code that is not 0, hence the
    // fallback when the copy stopped without one.
    write_error = copied.error != 0 ? copied.error : platform::write_fault_code();
    return false;
  }
  static constexpr std::array<std::uint8_t, kSlot> kZeros{};
  // From 0 to 15 zeros, so that the next member starts on the paragraph its slot names: 20 bytes
  // of data get 12.
  if (!out.write_all(std::span(kZeros).first(static_cast<std::size_t>(padded_size(input.size) - input.size)))) {
    write_error = platform::last_error();
    return false;
  }
  return true;
}

bool write_bytes(platform::File& out, std::span<const std::uint8_t> bytes,
                 platform::ErrorCode& write_error) {
  if (out.write_all(bytes)) return true;
  write_error = platform::last_error() != 0 ? platform::last_error() : platform::write_fault_code();
  return false;
}

}  // namespace

// The limit is in bytes, not characters: six two-byte characters fill a name. The first rule
// broken is the one said.
bool name_fits(std::string_view name, std::string_view who, Reporter& context) {
  if (name.size() > kNameBytes) {
    context.diagnose(who, "its name " + escaped(name) + " is longer than 12 bytes");
    return false;
  }
  if (!common::is_valid_utf8(name)) {
    context.diagnose(who, "its name is not valid UTF-8");
    return false;
  }
  if (const NameProblem problem = name_problem(name); !problem.kind.empty()) {
    context.diagnose(who, std::string(problem.reason));
    return false;
  }
  return true;
}

namespace {

// Sizes one file and checks its name; false, after saying why, when it is
// refused.
bool take_input(Inputs& inputs, Input& input, bool pad, bool say_padding, Reporter& context) {
  const std::string who = inputs.who(input);
  const std::string_view name = inputs.name(input);
  if (name.empty()) {
    context.diagnose(who, "names no file");
    return false;
  }
  if (!name_fits(name, who, context)) return false;
  common::SourceFile::Opened opened = common::SourceFile::open(inputs.path(input), common::kStreamLimit);
  if (opened.status != common::SourceFile::Status::ok) {
    context.diagnose(who, opened.status == common::SourceFile::Status::out_of_memory
                              ? "out of memory"
                              : platform::error_text(opened.error));
    return false;
  }
  input.size = opened.source.size();
  // Size and identity are noted for write_input(), which opens the file again by path and refuses
  // it when either differs.
  inputs.set_identity(input, opened.source.identity());
  const std::uint64_t padded = padded_size(input.size);
  if (padded != input.size) {
    if (!pad) {
      std::string message = "its size, ";
      common::append_decimal(message, input.size);
      message += " bytes, is not a whole number of 16-byte paragraphs (--pad pads it)";
      context.diagnose(who, message);
      return false;
    }
    if (say_padding) {
      std::string message = "padded with ";
      common::append_decimal(message, padded - input.size);
      message += " NUL bytes to whole paragraphs";
      context.diagnose(who, message);
    }
  }
  // write_input() opens by path whatever is not held, so a source without a file behind it is kept
  // for then. This comes last because the move empties `opened`.
  if (opened.source.file() == nullptr) {
    inputs.hold(input, std::make_unique<common::SourceFile>(std::move(opened.source)));
  }
  return true;
}

}  // namespace

void expect_inputs(const Inputs& inputs, Reporter& context) noexcept {
  const auto& items = inputs.items();
  context.expect(items.size(), std::accumulate(items.begin(), items.end(), std::uint64_t{0},
                                               [](std::uint64_t sum, const Input& input) {
                                                 return sum + padded_size(input.size);
                                               }));
}

bool directory_holds(const Inputs& inputs, Reporter& context) {
  std::uint64_t paragraph = first_paragraph(inputs.items().size());
  for (const Input& input : inputs.items()) {
    // From here `paragraph` is where the next slot points, be it a member or the terminator; both
    // limits below apply to that offset, not to this input's own.
    paragraph += padded_size(input.size) / kSlot;
    if (paragraph > kMaxParagraph) {
      context.diagnose(inputs.who(input), "the files up to this one hold more than the "
                                          "container's 32-bit offsets reach (4 GiB)");
      return false;
    }
    // A shorter name is ended by a zero in its own slot; only a full one depends on the next
    // offset's top byte being 0.
    if (inputs.name(input).size() == kNameBytes && paragraph >= kThirteenthByteFrom) {
      context.diagnose(inputs.who(input),
                       "a 12-byte name needs the next member to start within 256 MiB of the data "
                       "area, or the next offset gives it a 13th byte");
      return false;
    }
  }
  return true;
}

namespace {

// The directory, written a block at a time: one slot per member, the
// terminator, and zeros to byte 512.
bool write_directory(const Inputs& inputs, platform::File& out, platform::ErrorCode& write_error) {
  constexpr std::size_t kBlock = std::size_t{64} * 1024;
  std::vector<std::uint8_t> block;
  block.reserve(kBlock);
  std::uint64_t written = 0;
  // `written` plus the block's size is the directory's length so far, which the fill to byte 512
  // relies on.
  const auto flush = [&]() {
    written += block.size();
    const bool done = write_bytes(out, block, write_error);
    block.clear();
    return done;
  };
  const auto put_slot = [&](std::uint64_t paragraph, std::string_view name) {
    // A block takes 4096 slots; the next one sends it out first, so the reserved buffer does not
    // grow.
    if (block.size() + kSlot > kBlock && !flush()) return false;
    const std::size_t at = block.size();
    // The zero fill also ends and pads a name shorter than 12 bytes.
    block.resize(at + kSlot, 0);
    put_u32_be(block, at, paragraph);
    std::ranges::copy(name, block.begin() + static_cast<std::ptrdiff_t>(at + 4));
    return true;
  };
  std::uint64_t paragraph = first_paragraph(inputs.items().size());
  for (const Input& input : inputs.items()) {
    if (!put_slot(paragraph, inputs.name(input))) return false;
    paragraph += padded_size(input.size) / kSlot;
  }
  // An empty name, with the offset at which the last member's data end: it closes that member as
  // each slot closes the one before it.
  if (!put_slot(paragraph, {})) return false;
  // Three members and the terminator take 64 bytes and get 448 zeros. A longer directory gets
  // none, as first_paragraph() has moved the data behind it.
  if (written + block.size() < kHeaderArea) block.resize(static_cast<std::size_t>(kHeaderArea - written), 0);
  return flush();
}

}  // namespace

bool write_container(Inputs& inputs, bool verbose, platform::File& out,
                     platform::ErrorCode& write_error, Reporter& context) {
  if (!write_directory(inputs, out, write_error)) return false;
  for (const Input& input : inputs.items()) {
    if (verbose) context.note(escaped(inputs.name(input)));
    if (!write_input(inputs, input, out, write_error, context)) return false;
    // Member bytes, padding included, as list and extract count them.
    context.counted(padded_size(input.size));
  }
  static constexpr std::array<std::uint8_t, kSlot> kParagraph{};
  // A container of no members (all deleted) is its directory alone.
  return inputs.items().empty() || inputs.items().back().size != 0 ||
         write_bytes(out, kParagraph, write_error);
}

bool take_inputs(Inputs& inputs, std::size_t first, std::size_t refused, bool pad, Notes notes,
                 Reporter& context, const std::optional<platform::FileIdentity>& written) {
  auto& items = inputs.items();
  std::size_t padded = 0;
  NamePlaces names;  // folded: the first input of each name
  const auto key_at = [&](std::uint32_t at) {
    return NamePlaces::key_of(inputs.name(items[first + at]), true);
  };
  for (std::size_t index = first; index < items.size(); ++index) {
    Input& input = items[index];
    if (!take_input(inputs, input, pad, notes.verbose, context)) {
      ++refused;
      continue;
    }
    if (written && inputs.identity(input) == std::pair(written->device, written->inode)) {
      context.diagnose(inputs.who(input), "the container being written; skipped");
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
      --index;
      continue;
    }
    if (padded_size(input.size) != input.size) ++padded;
    const auto here = static_cast<std::uint32_t>(index - first);
    const std::string_view name = inputs.name(input);
    if (const std::uint32_t place = names.place_of(NamePlaces::key_of(name, true), here, key_at);
        place != here) {
      context.diagnose(inputs.who(input), "its name " + escaped(name) + " is taken already by " +
                                              escaped(inputs.who(items[first + place])) +
                                              " (names are compared ignoring case)");
      ++refused;
    }
  }
  // Files padded are worth a word only where they are written.
  if (padded != 0 && refused == 0 && !notes.verbose && !notes.quiet) {
    std::string message;
    common::append_grouped_decimal(message, padded);
    message += padded == 1 ? " file" : " files";
    message += " padded with NUL bytes to whole paragraphs (-v names each)";
    context.diagnose({}, message);
  }
  if (refused != 0) {
    std::string message;
    common::append_grouped_decimal(message, refused);
    message += refused == 1 ? " file refused; nothing written" : " files refused; nothing written";
    context.diagnose({}, message);
    return false;
  }
  return true;
}

}  // namespace vok
