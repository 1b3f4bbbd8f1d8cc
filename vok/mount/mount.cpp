// vok mount: the files that tarvok would leave, as a read-only directory.

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "container_input.hpp"
#include "operand.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "escape.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "mount_server.hpp"
#include "mount_table.hpp"
#include "platform.hpp"
#include "status.hpp"
#include "tarvok_view.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

// Fills a table with the files that extraction would leave, then has it served as a read-only
// directory. run_mount hands fill_and_serve a callback that walks the containers in command-line
// order; for each member TarvokView decides the fate, and written or empty ones are added to the
// table. The table also takes over each open container, wrapped in a ContainerSource, because file
// contents are read from it later. A format error only cuts its own container short, while a
// container that cannot be opened or read makes the callback return false.
constexpr std::string_view kAbout =
    "Usage: vok mount [OPTION...] CONTAINER... MOUNTPOINT\n"
    "Show the files that 'tarvok CONTAINER...' would leave in an empty directory\n"
    "as a read-only directory at MOUNTPOINT, without extracting anything. A later\n"
    "member of a name hides an earlier one, across containers too; where tarvok\n"
    "would end a container, its later members are not shown (said on standard\n"
    "error). Members are read from the containers while mounted.\n"
    "\n";

constexpr std::string_view kAfter =
    "\n"
    "In the background vok returns once the mount answers. Unmount with\n"
    "'fusermount3 -u MOUNTPOINT' (or umount as root), or end 'vok mount -f' with\n"
    "Ctrl-C or SIGTERM: it unmounts and exits 0. Files are read-only, with the\n"
    "container's read permissions and modification time, owned by the user who\n"
    "mounts.\n"
    "\n"
    "Exit status: 0 once mounted (with -f: once unmounted), 1 when a container\n"
    "cannot be opened or read or the mount cannot be made (nothing is mounted),\n"
    "2 for a bad command line, a MOUNTPOINT that is a mount already, or a build\n"
    "without mount.\n";

// Reads a container's members for the mount, from any serving thread.
class ContainerSource final : public MountSource {
 public:
  explicit ContainerSource(std::unique_ptr<tarvok::ContainerFile> container)
      : container_(std::move(container)) {}
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) noexcept override {
    // Compares by subtraction because offset + size could overflow. With 100 bytes, offset 90 and
    // a 20-byte buffer, 20 > 10 refuses the read. The offset test must come first, or the
    // subtraction could wrap round.
    if (offset > container_->size() || into.size() > container_->size() - offset) return false;
    try {
      container_->read(offset, into);
      return true;
    } catch (...) {
      // The method is noexcept, so an exception that got out would end the process; every failure
      // becomes false instead.
      return false;
    }
  }
  [[nodiscard]] const platform::File* file() const noexcept override { return container_->file(); }

 private:
  std::unique_ptr<tarvok::ContainerFile> container_;
};

// Says where the container ended, at the member at `slot`.
void say_end(const char* path, std::uint64_t slot, const tarvok::MemberEntry& entry,
             TarvokView::Fate fate, Context& context) {
  // Builds a line such as "slot 4: b: refused; later members of a not shown".
  std::string message = "slot ";
  message += std::to_string(slot);
  message += ": ";
  message += escaped(tarvok::member_file_name(entry.window));
  if (fate == TarvokView::Fate::empty) {
    // The window is valid UTF-8 only if its longest valid prefix is the whole window. The whole
    // window is tested, not just the file name taken from it.
    message += ": check 51: its data do not lie within the container; its file is empty";
  } else if (common::valid_utf8_prefix(entry.window) != entry.window.size()) {
    message += ": name window is not valid UTF-8";
  } else {
    message += ": refused";
  }
  message += "; later members of ";
  message += escaped(path);
  message += " not shown";
  context.diagnose(path, message);
}

// Walks one container into the table as tarvok would extract it. False
// when it cannot be opened or read (said).
bool add_container(const char* path, MountTable& table, Context& context) {
  std::uint64_t slot = 0;
  try {
    auto container = open_operand(path);
    // Taken before the move below, which leaves container null. The object itself stays where it
    // is, now owned by the table's source, so the reference remains good for the walk.
    tarvok::ContainerFile& walked = *container;
    const auto times = MountTable::SourceTimes::of(walked.file());
    // add_file is given offsets but no source, so the source must be in the table before any of
    // its members.
    table.add_source(std::make_unique<ContainerSource>(std::move(container)), times, path);
    tarvok::ContainerWalker walker(walked);
    TarvokView view;
    try {
      while (const auto entry = walker.next()) {
        // Noted before take(), which can end the view. Comparing before and after reports the end
        // once, at the member that caused it, although the walk goes on through the later ones.
        const bool had_ended = view.ended();
        const TarvokView::Member member = view.take(*entry, slot, walker);
        const std::string_view name = tarvok::member_file_name(entry->window);
        if (member.fate == TarvokView::Fate::written) {
          table.add_file(name, member.range.offset, member.range.length);
        } else if (member.fate == TarvokView::Fate::empty) {
          // An empty file is recorded with offset and length 0, so the member's bad range never
          // reaches the table.
          table.add_file(name, 0, 0);
        }
        if (!had_ended && view.ended()) say_end(path, slot, *entry, member.fate, context);
        ++slot;
      }
    } catch (const tarvok::FormatError& failed) {
      // Past the container's end for tarvok, nothing more is said.
      if (view.ended()) return true;
      // Files added before the failure stay in the table and the function still returns true, so
      // the mount goes ahead with them. Errors other than format errors pass on to the outer
      // handlers.
      std::string message = describe_format_failure(failed.check(), failing_slot(failed.check(), slot));
      if (failed.check() != 33) message += "; later members of " + escaped(path) + " not shown";
      context.diagnose(path, message);
    }
  } catch (const tarvok::FormatError& failed) {
    // Reached when opening the container or setting up its walker finds the format wrong. No
    // member has been seen yet, hence slot 0, and the other containers are still mounted.
    context.diagnose(path, describe_format_failure(failed.check(), 0));
  } catch (...) {
    say_unreadable(path, context);
    return false;
  }
  return true;
}

}  // namespace

int run_mount(std::span<const char* const> args, Context& context) {
  const ParseResult parsed = parse_command_line(args, kMountOptions);
  if (const auto settled = settle_mount_command(parsed, "mount", kAbout, kAfter, context)) {
    return *settled;
  }
  const auto& operands = parsed.args.operands;
  if (operands.size() < 2) return context.usage_error("mount", "containers and a mount point are needed");
  // The last operand is the mount point: "vok mount a b dir" walks a and b. The size check above
  // guarantees at least one container.
  const auto containers = std::span(operands).first(operands.size() - 1);
  for (const char* path : containers) {
    if (std::string_view(path) == "-") {
      return context.usage_error("mount", "'-' cannot be mounted: members are read at their offsets");
    }
  }
  return fill_and_serve(parsed.args, operands.back(), context, [&](MountTable& table) {
    // Goes in operand order, which decides which of two files with one name is seen, and stops at
    // the first container that returns false.
    return std::ranges::all_of(containers,
                               [&](const char* path) { return add_container(path, table, context); });
  });
}

}  // namespace vok
