#include "member_writer.hpp"

#include <array>
#include <string_view>

#include "error.hpp"
#include "member_name.hpp"

namespace tarvok {

bool write_member_file(ContainerFile& container, const ContainerWalker& walker,
                       const MemberEntry& entry, common::Output& report,
                       platform::Existing existing) {
  const NameWindow& window = entry.window;
  const std::string_view name = member_file_name(window);
  if (!is_acceptable_name(name)) throw CreateError(as_text(window));
  std::array<char, NameWindow{}.size() + 1> c_name{};  // NUL-terminated copy for the system
  std::ranges::copy(name, c_name.begin());
  platform::CreatedFile created =
      platform::create_output_file(c_name.data(), container.file(), existing);
  if (created.is_input) {
    // The member takes the container's own name: what is left of the
    // container is read first, then the member replaces it on disk.
    container.keep_in_memory();
    created = platform::create_output_file(c_name.data(), nullptr, existing);
  }
  if (created.exists) return false;
  if (!created.file.is_open()) throw CreateError(as_text(window));
  platform::File& file = created.file;
  // A failure from here on leaves the file behind, closed by `file`.
  const MemberRange range = walker.member_range(entry);
  if (range.length > common::kFlushBeforeCopiesOver) report.flush();
  container.copy_member(range, file);
  if (!file.close()) throw WriteError();
  return true;
}

}  // namespace tarvok
