/*
 * Packs files into a container: a directory of 16-byte slots, then the members' bytes padded to
 * 16-byte units. The steps depend on their order. take_inputs settles names, sizes and padded
 * sizes through take_input; directory_for turns those sizes into offsets; write_container sends
 * the directory, then the bytes through write_input. The offsets are fixed before the first byte
 * goes out, so the copying must keep to the sizes recorded earlier. A refused or unreadable input
 * is said through the Context, while a failed write comes back as a system code in `write_error`.
 */
#include "container_writer.hpp"

#include <array>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "decimal.hpp"
#include "escape.hpp"
#include "name_rules.hpp"
#include "platform.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

constexpr std::size_t kSlot = 16;
constexpr std::size_t kNameBytes = 12;
constexpr std::size_t kHeaderArea = 512;
// The largest offset field whose byte offset keeps 32 bits.
constexpr std::uint64_t kMaxParagraph = 0x0FFFFFFF;
// From this offset on, a field's top byte is not 0: a 12-byte name before it
// would take that byte as its 13th.
constexpr std::uint64_t kThirteenthByteFrom = std::uint64_t{1} << 24;


// Writes the low 32 bits, highest byte first: 0x123 becomes 00 00 01 23. Higher bits would be
// dropped without notice, which is why directory_for stops at kMaxParagraph.
void put_u32_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  }
}


// Writes the input's bytes and padding to `out`; false after saying why, or
// with the system's code in `write_error` when writing failed.
bool write_input(Input& input, platform::File& out, platform::ErrorCode& write_error,
                 Context& context) {
  const std::string_view who = input.path;
  common::SourceFile reopened;
  common::SourceFile* source = nullptr;
  std::uint64_t offset = 0;
  // The bytes come from a range of an existing container, from a source held since it was sized,
  // or from the path opened again. The last two are copied from their start, so `offset` stays 0.
  if (input.container != nullptr) {
    source = input.container;
    offset = input.offset;
  } else if (input.held) {
    source = &*input.held;
  } else {
    common::SourceFile::Opened opened =
        common::SourceFile::open(input.path.c_str(), common::kStreamLimit);
    if (opened.status != common::SourceFile::Status::ok) {
      context.diagnose(who, platform::error_text(opened.error));
      return false;
    }
    reopened = std::move(opened.source);
    source = &reopened;
    // The directory's offsets rest on the first size, so a file that grew or shrank since would
    // put the members after it out of place. The identity is compared too, for another file of
    // equal size under the same path.
    if (source->size() != input.size || source->identity() != input.identity) {
      context.diagnose(who, "changed while packing");
      return false;
    }
  }
  const platform::CopyResult copied = source->copy_to(out, offset, input.size);
  if (copied.status == platform::CopyResult::Status::read_failed) {
    context.diagnose(who, platform::error_text(copied.error));
    return false;
  }
  // Here the output failed, not the input, so the code goes to the caller without a message. A
  // code of 0 is replaced, or the failure would look like none.
  if (copied.status != platform::CopyResult::Status::ok) {
    write_error = copied.error != 0 ? copied.error : platform::write_fault_code();
    return false;
  }
  static constexpr std::array<std::uint8_t, kSlot> kZeros{};
  // A size rounded up by take_input lacks at most 15 bytes, so one 16-byte block of zeros is
  // enough: 100 padded to 112 takes 12 of them.
  if (!out.write_all(std::span(kZeros).first(static_cast<std::size_t>(input.padded - input.size)))) {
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

// The checks stop at the first failure, so a name gets one message. The length check protects
// directory_for, which copies the name into a 12-byte field without measuring it again.
bool name_fits(std::string_view name, std::string_view who, Context& context) {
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

bool take_input(Input& input, bool pad, bool say_padding, Context& context) {
  // Its base name, unless --name gave it one.
  if (input.name.empty()) input.name = std::string(platform::base_name(input.path));
  const std::string_view who = input.path;
  if (input.name.empty()) {
    context.diagnose(who, "names no file");
    return false;
  }
  if (!name_fits(input.name, who, context)) return false;
  common::SourceFile::Opened opened =
      common::SourceFile::open(input.path.c_str(), common::kStreamLimit);
  if (opened.status != common::SourceFile::Status::ok) {
    context.diagnose(who, opened.status == common::SourceFile::Status::out_of_memory
                              ? "out of memory"
                              : platform::error_text(opened.error));
    return false;
  }
  input.size = opened.source.size();
  input.identity = opened.source.identity();
  // Rounds up to a multiple of 16: for 100, 115 / 16 is 7, which gives 112; 112 and 0 stay as they
  // are.
  input.padded = (input.size + kSlot - 1) / kSlot * kSlot;
  if (input.padded != input.size) {
    if (!pad) {
      std::string message = "its size, ";
      common::append_decimal(message, input.size);
      message += " bytes, is not a whole number of 16-byte paragraphs (--pad pads it)";
      context.diagnose(who, message);
      return false;
    }
    if (say_padding) {
      std::string message = "padded with ";
      common::append_decimal(message, input.padded - input.size);
      message += " NUL bytes to whole paragraphs";
      context.diagnose(who, message);
    }
  }
  // A source with no file behind it cannot be opened again for the same bytes, so it is kept with
  // the input until write_input copies it.
  if (opened.source.file() == nullptr) {
    input.held = std::make_unique<common::SourceFile>(std::move(opened.source));
  }
  return true;
}

void expect_inputs(const std::vector<Input>& inputs, Context& context) noexcept {
  context.expect(inputs.size(), std::accumulate(inputs.begin(), inputs.end(), std::uint64_t{0},
                                                [](std::uint64_t sum, const Input& input) {
                                                  return sum + input.size;
                                                }));
}

std::optional<std::vector<std::uint8_t>> directory_for(const std::vector<Input>& inputs,
                                                       Context& context) {
  const std::size_t slots = inputs.size() + 1;
  // Offsets count 16-byte units from byte 512. Up to 31 members and the terminator fit before it,
  // and `first` is 0. With 40 members, 41 slots take 656 bytes, so `first` is (656 - 512) / 16 = 9
  // and the data start at 512 + 9 * 16 = 656.
  const std::uint64_t first = slots * kSlot > kHeaderArea ? (slots * kSlot - kHeaderArea) / kSlot : 0;
  std::vector<std::uint8_t> directory(std::max<std::size_t>(kHeaderArea, slots * kSlot), 0);
  std::uint64_t paragraph = first;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    put_u32_be(directory, kSlot * k, paragraph);
    // The name starts at the slot's fifth byte. The zeros the vector was made with follow a
    // shorter name; after 12 bytes the next slot's offset follows at once.
    std::ranges::copy(inputs[k].name, directory.begin() + static_cast<std::ptrdiff_t>(kSlot * k + 4));
    paragraph += inputs[k].padded / kSlot;
    // `paragraph` has already moved past this member, so the check covers the offset that the next
    // slot gets, the terminator's included.
    if (paragraph > kMaxParagraph) {
      context.diagnose(inputs[k].path, "the files up to this one hold more than the "
                                              "container's 32-bit offsets reach (4 GiB)");
      return std::nullopt;
    }
    // The first byte of the next slot has to end a 12-byte name, so it must be 0: an offset of
    // 0x00FFFFFF passes, 0x01000000 is refused.
    if (inputs[k].name.size() == kNameBytes && paragraph >= kThirteenthByteFrom) {
      context.diagnose(inputs[k].path,
                       "a 12-byte name needs the next member to start within 256 MiB of the data "
                       "area, or the next offset gives it a 13th byte");
      return std::nullopt;
    }
  }
  put_u32_be(directory, kSlot * inputs.size(), paragraph);
  return directory;
}

bool write_container(const std::vector<std::uint8_t>& directory, std::vector<Input>& inputs,
                     bool verbose, platform::File& out, platform::ErrorCode& write_error,
                     Context& context) {
  if (!write_bytes(out, directory, write_error)) return false;
  for (Input& input : inputs) {
    if (verbose) context.note(escaped(input.name));
    if (!write_input(input, out, write_error, context)) return false;
    context.counted(input.size);
  }
  static constexpr std::array<std::uint8_t, kSlot> kParagraph{};
  // A container of no members (all deleted) is its directory alone.
  return inputs.empty() || inputs.back().size != 0 || write_bytes(out, kParagraph, write_error);
}

std::optional<std::vector<Input>> take_inputs(std::vector<PackFile> files, std::size_t refused,
                                              bool pad, Notes notes, Context& context) {
  std::vector<Input> inputs;
  inputs.reserve(files.size());
  std::size_t padded = 0;
  std::unordered_map<std::string, std::size_t> names;  // folded name: the first input of it
  for (PackFile& file : files) {
    Input& input = inputs.emplace_back();
    input.path = std::move(file.path);
    input.name = std::move(file.name);
    // A refused file does not end the loop, so one run reports on the whole list. Its entry stays
    // in `inputs`, which does no harm: a nonzero `refused` returns nothing.
    if (!take_input(input, pad, notes.verbose, context)) {
      ++refused;
      continue;
    }
    if (input.padded != input.size) ++padded;
    // emplace leaves an existing entry alone, so a third file of one folded name is also reported
    // against the first one's path.
    const auto [first, fresh] = names.emplace(folded_name(input.name), inputs.size() - 1);
    if (!fresh) {
      context.diagnose(input.path, "its name " + escaped(input.name) + " is taken already by " +
                                       escaped(inputs[first->second].path) +
                                       " (names are compared ignoring case)");
      ++refused;
    }
  }
  if (padded != 0 && !notes.verbose && !notes.quiet) {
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
    return std::nullopt;
  }
  return inputs;
}

}  // namespace vok
