// vok blob pack: B.dat and B.len from files, so that lensplit gives them back.

#include <array>
#include <string>
#include <vector>

#include "commands.hpp"
#include "escape.hpp"
#include "new_output.hpp"
#include "platform.hpp"
#include "source_file.hpp"
#include "status.hpp"

namespace vok {

namespace {

constexpr std::string_view kUsage =
    "Usage: vok blob pack [--force] B FILE...\n"
    "Write the blob B.dat (the FILEs one after another) and its split index\n"
    "B.len (8 header bytes, then each file's end offset, 32-bit little-endian),\n"
    "so that 'lensplit B' gives the files back as B.000, B.001, ... Both are\n"
    "written under temporary names beside them and renamed into place once\n"
    "whole.\n"
    "\n"
    "  --force    replace B.dat and B.len if they exist\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when both were written, 1 when a FILE cannot be read or the\n"
    "files hold more than the 32-bit offsets reach (4 GiB), 2 for a bad command\n"
    "line or a B.dat or B.len that exists without --force.\n";

constexpr std::array kOptions = {OptionRule{"force", 0, false}};

// The index's 8 header bytes, which lensplit does not read.
constexpr std::string_view kIndexHeader = "LENSPLIT";
constexpr std::uint64_t kMaxBlob = 0xFFFFFFFFU;

}  // namespace

int run_blob_pack(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kOptions);
  if (const auto settled = settle_common_options(parsed, "blob pack", kUsage, context)) return *settled;
  const auto& operands = parsed.args.operands;
  if (operands.size() < 2) return context.usage_error("blob pack", "a base path B and at least one file are needed");
  const std::string base = operands.front();
  const bool force = parsed.args.has("force");
  NewOutput blob(base + ".dat", force);
  NewOutput index(base + ".len", force);
  for (const NewOutput* output : {&blob, &index}) {
    // cppcheck-suppress useStlAlgorithm ; two outputs, each with its own message
    if (const std::string problem = output->setup_problem(); !problem.empty()) {
      context.diagnose(escaped(output->path()), problem);
      return kBadUsage;
    }
  }

  std::vector<common::SourceFile> sources;
  std::vector<std::uint8_t> ends(kIndexHeader.begin(), kIndexHeader.end());
  std::uint64_t end = 0;
  for (const char* path : std::span(operands).subspan(1)) {
    common::SourceFile::Opened opened = common::SourceFile::open(path, common::kStreamLimit);
    if (opened.status != common::SourceFile::Status::ok) {
      context.diagnose(escaped(path), opened.status == common::SourceFile::Status::out_of_memory
                                        ? "out of memory"
                                        : platform::error_text(opened.error));
      return kFailed;
    }
    end += opened.source.size();
    if (end > kMaxBlob) {
      context.diagnose(escaped(path), "the files up to this one hold more than the index's 32-bit offsets reach (4 GiB)");
      return kFailed;
    }
    for (unsigned i = 0; i < 4; ++i) ends.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
    // Held open (or in memory) from sizing to copying, so that what is sized is what is copied.
    sources.push_back(std::move(opened.source));
  }

  for (NewOutput* output : {&blob, &index}) {
    if (const platform::ErrorCode error = output->open(); error != 0) {
      context.diagnose(escaped(output->path()), platform::error_text(error));
      return kFailed;
    }
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const platform::CopyResult copied = sources[i].copy_to(blob.file(), 0, sources[i].size());
    if (copied.status == platform::CopyResult::Status::read_failed) {
      context.diagnose(escaped(operands[i + 1]), platform::error_text(copied.error));
      return kFailed;
    }
    if (copied.status != platform::CopyResult::Status::ok) {
      context.diagnose(escaped(blob.path()), "write error");
      return kFailed;
    }
  }
  if (!index.file().write_all(ends)) {
    context.diagnose(escaped(index.path()), "write error");
    return kFailed;
  }
  for (NewOutput* output : {&blob, &index}) {
    if (const platform::ErrorCode error = output->commit(); error != 0) {
      context.diagnose(escaped(output->path()), platform::error_text(error));
      return kFailed;
    }
  }
  return kOk;
}

}  // namespace vok
