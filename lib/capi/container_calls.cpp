// The containers of the C interface: a handle holds the open container and
// one walk of its directory with the tarvok view beside it.

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "call_report.hpp"
#include "container_handle.hpp"
#include "container_file.hpp"
#include "container_input.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "format_error.hpp"
#include "member_name.hpp"
#include "tarvok.h"
#include "tarvok_view.hpp"

namespace {

using vok::capi::CallReport;

// Wraps the open file in a handle that owns it. If new throws, *container keeps the null its
// caller stored there, and file still owns the container.
int opened(std::unique_ptr<tarvok::ContainerFile> file, tarvok_container** container, CallReport& report) {
  *container = new tarvok_container(std::move(file));
  return report.ok();
}

// Sets all of member but its fate and stop text, which tarvok_next adds once the view has judged
// the entry.
void fill(tarvok_member& member, const tarvok::MemberEntry& entry, std::uint64_t index) {
  member = tarvok_member{};
  member.index = index;
  member.offset = std::uint64_t{tarvok::ContainerWalker::kDataAreaStart} + entry.start;
  // An end before the start gives size 0, as the unsigned difference would otherwise wrap to a
  // huge number: start 32 and end 16 give 0, start 16 and end 48 give 32.
  member.size = entry.end >= entry.start ? entry.end - entry.start : 0;
  std::ranges::copy(entry.window, member.window);
  const std::string_view name = tarvok::member_file_name(entry.window);
  std::ranges::copy(name, member.name);
  // The name can fill the whole window, so member.name needs room for one byte more than the
  // window holds.
  member.name[name.size()] = '\0';
  member.name_size = name.size();
}

// Cuts the text by bytes to what fits in member.stop with its closing null.
void set_stop(tarvok_member& member, const std::string& stop) {
  const std::size_t size = std::min(stop.size(), sizeof member.stop - 1);
  std::copy_n(stop.data(), size, member.stop);
  member.stop[size] = '\0';
}

}  // namespace

extern "C" {

const char* tarvok_version(void) {
  return TARVOK_LIBRARY_VERSION;
}

// *container is null from the pointer checks on until a handle exists, so after a later failure
// the caller may still pass it to tarvok_close, where null does nothing.
int tarvok_open(const char* path, tarvok_container** container, tarvok_error* error) {
  if (path == nullptr) return vok::capi::null_argument(error, "path");
  if (container == nullptr) return vok::capi::null_argument(error, "container");
  *container = nullptr;
  CallReport report(error);
  try {
    return opened(vok::open_container(path), container, report);
  } catch (...) {
    return report.from_exception();
  }
}

int tarvok_open_fd(int descriptor, tarvok_container** container, tarvok_error* error) {
  if (container == nullptr) return vok::capi::null_argument(error, "container");
  *container = nullptr;
  CallReport report(error);
  try {
    const std::string shown = "descriptor " + std::to_string(descriptor);
    // Not make_unique: a ContainerFile cannot move, and only new takes the
    // factory's result in place.
    return opened(std::unique_ptr<tarvok::ContainerFile>(  // NOLINT(modernize-make-unique)
                      new tarvok::ContainerFile(tarvok::ContainerFile::from_descriptor(descriptor, shown))),
                  container, report);
  } catch (...) {
    return report.from_exception();
  }
}

void tarvok_close(tarvok_container* container) {
  delete container;  // the file closes with it; a failure there loses nothing read
}

uint64_t tarvok_size(const tarvok_container* container) {
  return container == nullptr ? 0 : container->file->size();
}

// The walker, view, count and end flag describe one walk and are reset together. The next
// tarvok_next makes a new walker, also after a walk that ended in a failure.
int tarvok_rewind(tarvok_container* container, tarvok_error* error) {
  if (container == nullptr) return vok::capi::null_argument(error, "container");
  container->walker.reset();
  container->view = vok::TarvokView();
  container->yielded = 0;
  container->over = false;
  return CallReport(error).ok();
}

// One step of the walk: makes the walker if there is none, takes an entry, fills member and asks
// the view for its fate. A failure is told once: it sets over, and later calls return TARVOK_END
// until tarvok_rewind.
int tarvok_next(tarvok_container* container, tarvok_member* member, tarvok_error* error) {
  if (container == nullptr) return vok::capi::null_argument(error, "container");
  if (member == nullptr) return vok::capi::null_argument(error, "member");
  CallReport report(error);
  if (container->over) return TARVOK_END;
  // Taken before yielded goes up, so it is the slot of the member this call tells, and the slot
  // named if its range proves damaged.
  const std::uint64_t index = container->yielded;
  std::optional<tarvok::MemberEntry> entry;
  try {
    // Made inside the try, as the constructor can throw too: a directory that fails there is
    // reported by the first step and not by tarvok_open.
    if (!container->walker) container->walker.emplace(*container->file);
    entry = container->walker->next();
  } catch (const tarvok::FormatError& failed) {
    container->over = true;
    // Check 33 fails before any member is reached, so it is told for slot 0; for other checks
    // failing_slot works the slot out from the check and the index reached.
    const std::uint64_t slot = failed.check() == 33 ? 0 : vok::failing_slot(failed.check(), index);
    return report.format(failed.check(), slot, vok::describe_format_failure(failed.check(), slot));
  } catch (...) {
    container->over = true;
    return report.from_exception();
  }
  if (!entry) {
    container->over = true;
    return TARVOK_END;
  }
  ++container->yielded;
  try {
    // member is filled before the calls below can throw, so a call that returns a failure may
    // still have changed it.
    fill(*member, *entry, index);
    const vok::TarvokView::Member seen = container->view.take(*entry, index, *container->walker);
    // Whatever is neither written nor empty is told as TARVOK_NOT_EXTRACTED, a fate added to the
    // view later included.
    member->fate = seen.fate == vok::TarvokView::Fate::written ? TARVOK_WRITTEN
                   : seen.fate == vok::TarvokView::Fate::empty ? TARVOK_EMPTY
                                                               : TARVOK_NOT_EXTRACTED;
    if (seen.fate != vok::TarvokView::Fate::written) set_stop(*member, container->view.end());
    // The member's range: where it is damaged (check 51), the walk ends here
    // as vok list's does.
    (void)container->walker->member_range(*entry);
  } catch (const tarvok::FormatError& failed) {
    container->over = true;
    return report.format(failed.check(), index, vok::describe_format_failure(failed.check(), index));
  } catch (...) {
    container->over = true;
    return report.from_exception();
  }
  return report.ok();
}

// Reads like a file: at the member's end it returns ok with *done 0, and near it fewer bytes than
// asked. For a member of 100 bytes, offset 90 and size 64 give count 10.
int tarvok_read(tarvok_container* container, const tarvok_member* member, uint64_t offset,
                void* buffer, size_t size, size_t* done, tarvok_error* error) {
  if (container == nullptr) return vok::capi::null_argument(error, "container");
  if (member == nullptr) return vok::capi::null_argument(error, "member");
  if (done == nullptr) return vok::capi::null_argument(error, "done");
  *done = 0;
  if (buffer == nullptr && size != 0) return vok::capi::null_argument(error, "buffer");
  CallReport report(error);
  // Must come before the subtraction below, which would wrap for an offset beyond the member's
  // size.
  if (offset >= member->size || size == 0) return report.ok();
  const std::uint64_t count = std::min<std::uint64_t>(size, member->size - offset);
  const std::uint64_t from = member->offset + offset;
  const std::uint64_t container_size = container->file->size();
  // The member comes from the caller and may not fit this container. Subtracting avoids a sum that
  // could overflow: in a container of 1000 bytes, offset 900 and size 200 fail because 200 is more
  // than the 100 left. The position in from is used only after this test.
  if (member->offset > container_size || member->size > container_size - member->offset) {
    return report.system(EIO, "the container ends before the member does");
  }
  try {
    // A throw here leaves *done at 0, as it is set only after the whole read.
    container->file->read(from, std::span(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count)));
  } catch (...) {
    return report.from_exception();
  }
  *done = static_cast<std::size_t>(count);
  return report.ok();
}

}  // extern "C"
