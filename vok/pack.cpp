// vok pack: a new container that tarvok extracts to exactly the given files.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "decimal.hpp"
#include "escape.hpp"
#include "name_rules.hpp"
#include "name_transform.hpp"
#include "new_output.hpp"
#include "pack_files.hpp"
#include "platform.hpp"
#include "selection.hpp"
#include "source_file.hpp"
#include "status.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok pack [-o CONTAINER] [--pad] [--force] [-q|-v] [-C DIR] [--name=NAME]\n"
    "                [--transform=RULE]... [-T LIST [--null] [--name-tab]] FILE...\n"
    "Write a new container holding the FILEs, named by their base names, that\n"
    "tarvok extracts to exactly these files; to standard output unless -o is\n"
    "given. A directory is walked: its regular files are taken, depth first in\n"
    "bytewise order of names; links, devices, FIFOs and sockets are skipped and\n"
    "said. What the format cannot hold exactly is refused, all in one pass, and\n"
    "then nothing is written: a name over 12 bytes, a name that tarvok refuses\n"
    "or Windows cannot hold, names held twice (also ignoring case), more data\n"
    "than the 32-bit paragraph offsets reach, a 12-byte name whose next offset\n"
    "would give it a 13th byte, and a size that is not a whole number of 16-byte\n"
    "paragraphs.\n"
    "\n"
    "  -o, --output=CONTAINER  write CONTAINER (under a temporary name beside it,\n"
    "                          renamed into place once it is whole); \"-\" is\n"
    "                          standard output\n"
    "  --force                 replace CONTAINER if it is a regular file\n"
    "  -T, --files-from=LIST   also the paths in LIST, one a line as they are (an\n"
    "                          empty line is skipped; \"-\": standard input)\n"
    "  --null                  LIST's paths are NUL-separated\n"
    "  --name-tab              LIST's lines are NAME, a tab, then PATH: PATH is\n"
    "                          stored as the member NAME\n"
    "  -C, --directory=DIR     take the paths after it (and in lists after it)\n"
    "                          relative to DIR\n"
    "  --name=NAME             store the next FILE as the member NAME\n"
    "  --transform=RULE        name each FILE by its path as given, with RULE\n"
    "                          applied (s/REGEX/REPLACEMENT/FLAGS as tar takes it,\n"
    "                          flags g, i, x and a number; repeatable, in order)\n"
    "  --pad                   pad each file to whole paragraphs with NUL bytes\n"
    "                          (said in one line) instead of refusing it\n"
    "  -q, --quiet             say nothing of skipped or padded files\n"
    "  -v, --verbose           name each member on standard error as it is\n"
    "                          written, and each file padded\n"
    "  -h, --help              show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Only a regular file of one link is ever replaced; a container is never\n"
    "written to a terminal. Exit status: 0 when the container was written, 1\n"
    "when a FILE could not be read or is refused or the output fails (nothing\n"
    "is left), 2 for a bad command line, a CONTAINER that exists without\n"
    "--force, or one that is not a regular file of its own.\n";

constexpr std::array kOptions = {OptionRule{"output", 'o', true},     OptionRule{"force", 0, false},
                                 OptionRule{"pad", 0, false},          OptionRule{"files-from", 'T', true},
                                 OptionRule{"null", 0, false},         OptionRule{"directory", 'C', true},
                                 OptionRule{"name", 0, true},          OptionRule{"name-tab", 0, false},
                                 OptionRule{"transform", 0, true},     OptionRule{"quiet", 'q', false},
                                 OptionRule{"verbose", 'v', false}};

constexpr std::size_t kSlot = 16;
constexpr std::size_t kNameBytes = 12;
constexpr std::size_t kHeaderArea = 512;
// The largest offset field whose byte offset keeps 32 bits.
constexpr std::uint64_t kMaxParagraph = 0x0FFFFFFF;
// From this offset on, a field's top byte is not 0: a 12-byte name before it
// would take that byte as its 13th.
constexpr std::uint64_t kThirteenthByteFrom = std::uint64_t{1} << 24;

struct Input {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t padded = 0;  // its size in the container: whole paragraphs
  // A pipe's bytes, read when it was sized; regular files are opened again.
  std::unique_ptr<common::SourceFile> held;
  std::pair<std::uint64_t, std::uint64_t> identity;  // checked again when it is copied
};

void put_u32_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  }
}

// Sizes one FILE and checks its name; false (after saying why) when refused.
bool take_input(Input& input, bool pad, bool say_padding, Context& context) {
  // Its base name, unless --name gave it one.
  if (input.name.empty()) input.name = std::string(platform::base_name(input.path));
  const std::string_view name = input.name;
  const std::string_view who = input.path;
  if (name.empty()) {
    context.diagnose(who, "names no file");
    return false;
  }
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
  if (opened.source.file() == nullptr) {
    input.held = std::make_unique<common::SourceFile>(std::move(opened.source));
  }
  return true;
}

// Writes the input's bytes and padding to `out`; false after saying why, or
// with the system's code in `write_error` when writing failed.
bool write_input(Input& input, platform::File& out, platform::ErrorCode& write_error,
                 Context& context) {
  const std::string_view who = input.path;
  common::SourceFile reopened;
  common::SourceFile* source = nullptr;
  if (input.held) {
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
    if (source->size() != input.size || source->identity() != input.identity) {
      context.diagnose(who, "changed while packing");
      return false;
    }
  }
  const platform::CopyResult copied = source->copy_to(out, 0, input.size);
  if (copied.status == platform::CopyResult::Status::read_failed) {
    context.diagnose(who, platform::error_text(copied.error));
    return false;
  }
  if (copied.status != platform::CopyResult::Status::ok) {
    write_error = copied.error != 0 ? copied.error : platform::write_fault_code();
    return false;
  }
  static constexpr std::array<std::uint8_t, kSlot> kZeros{};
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

// The directory of a container of `inputs`: one slot per member and a
// terminator; when it runs past byte 512, the data begin right after it.
// Nothing, after saying why, when the format cannot hold them.
std::optional<std::vector<std::uint8_t>> directory_for(const std::vector<Input>& inputs,
                                                       Context& context) {
  const std::size_t slots = inputs.size() + 1;
  const std::uint64_t first = slots * kSlot > kHeaderArea ? (slots * kSlot - kHeaderArea) / kSlot : 0;
  std::vector<std::uint8_t> directory(std::max<std::size_t>(kHeaderArea, slots * kSlot), 0);
  std::uint64_t paragraph = first;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    put_u32_be(directory, kSlot * k, paragraph);
    std::ranges::copy(inputs[k].name, directory.begin() + static_cast<std::ptrdiff_t>(kSlot * k + 4));
    paragraph += inputs[k].padded / kSlot;
    if (paragraph > kMaxParagraph) {
      context.diagnose(inputs[k].path, "the files up to this one hold more than the "
                                              "container's 32-bit offsets reach (4 GiB)");
      return std::nullopt;
    }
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

// Writes the container to `out`: the directory, each input with its
// padding, and the paragraph that an empty last member needs.
// False after saying why an input failed, or with the system's code in
// `write_error` when writing failed.
bool write_container(const std::vector<std::uint8_t>& directory, std::vector<Input>& inputs,
                     bool verbose, platform::File& out, platform::ErrorCode& write_error,
                     Context& context) {
  if (!write_bytes(out, directory, write_error)) return false;
  for (Input& input : inputs) {
    if (verbose) context.note(escaped(input.name));
    if (!write_input(input, out, write_error, context)) return false;
  }
  static constexpr std::array<std::uint8_t, kSlot> kParagraph{};
  return inputs.back().size != 0 || write_bytes(out, kParagraph, write_error);
}

// What the notes of a pack say: -q silences them, -v names each file padded
// (and each member as it is written) where a summary would do.
struct Notes {
  bool quiet = false;
  bool verbose = false;
};

// Sizes every FILE and checks its name, saying what is refused, all in one
// pass: nothing, after a closing line, when one is refused (`refused` counts
// those said already).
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
    if (!take_input(input, pad, notes.verbose, context)) {
      ++refused;
      continue;
    }
    if (input.padded != input.size) ++padded;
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

}  // namespace

int run_pack(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "pack", kUsage, context)) return *settled;
  std::vector<NameTransform> rules;
  try {
    rules = transform_rules(parsed.args);
  } catch (const TransformError& error) {
    return context.usage_error("pack", std::string("--transform: ") + error.what());
  }
  if (parsed.args.operands.empty() && !parsed.args.has("files-from")) {
    return context.usage_error("pack", "no file given");
  }
  const Notes notes{parsed.args.has("quiet"), parsed.args.has("verbose")};
  if (notes.quiet && notes.verbose) return context.usage_error("pack", "-q and -v exclude each other");
  std::optional<NewOutput> output;
  const auto output_path = parsed.args.value("output");
  if (output_path && *output_path != "-") {
    output.emplace(std::string(*output_path), parsed.args.has("force"));
    if (const std::string problem = output->setup_problem(); !problem.empty()) {
      context.diagnose(output->path(), problem);
      return kBadUsage;
    }
  } else if (platform::standard_output_is_terminal()) {
    context.diagnose({}, "refusing to write a container to a terminal");
    return kBadUsage;
  }
  auto files = gather_pack_files(parsed.args, rules, notes.quiet, context);
  if (!files) return kBadUsage;
  if (files->files.empty() && files->refused == 0) {
    context.diagnose({}, "no file to pack: the lists and directories given hold none");
    return kFailed;
  }
  auto inputs = take_inputs(std::move(files->files), files->refused, parsed.args.has("pad"), notes, context);
  if (!inputs) return kFailed;
  const auto directory = directory_for(*inputs, context);
  if (!directory) return kFailed;

  platform::ErrorCode write_error = 0;
  if (!output) {
    platform::File* out = context.out.file();
    if (out == nullptr) return kFailed;
    if (write_container(*directory, *inputs, notes.verbose, *out, write_error, context)) return kOk;
    if (write_error != 0) context.out.copy_failed(write_error);
    return kFailed;
  }
  if (const platform::ErrorCode error = output->open(); error != 0) {
    context.diagnose(output->path(), platform::error_text(error));
    return kFailed;
  }
  if (!write_container(*directory, *inputs, notes.verbose, output->file(), write_error, context)) {
    if (write_error != 0) context.diagnose(output->path(), platform::error_text(write_error));
    return kFailed;
  }
  std::string problem;
  if (const platform::ErrorCode error = output->commit(problem); error != 0) {
    context.diagnose(output->path(), error == -1 ? problem : platform::error_text(error));
    return error == -1 ? kBadUsage : kFailed;
  }
  return kOk;
}

}  // namespace vok
