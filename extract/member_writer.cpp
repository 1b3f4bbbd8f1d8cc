#include "member_writer.hpp"

#include <string>
#include <string_view>

#include "copy_ahead.hpp"
#include "error.hpp"
#include "member_name.hpp"

namespace tarvok {

bool write_member_file(ContainerFile& container, ContainerWalker& walker,
                       const MemberEntry& entry, common::Output* report,
                       platform::Existing existing, const platform::OutputDirectory& directory) {
  const NameWindow& window = entry.window;
  const std::string_view name = member_file_name(window);
  if (!is_acceptable_name(name)) throw CreateError(as_text(window));
  const std::string file_name(name);
  const std::array<const platform::File*, 1> inputs{container.file()};
  platform::CreatedFile created = common::create_in_turn(directory, file_name.c_str(), inputs, existing);
  if (created.is_input) {
    // The member takes the container's own name: what is still to be read
    // of the container is kept aside first (members never go backwards),
    // then the member replaces it on disk.
    const MemberRange unread = walker.unread_directory();
    if (!container.keep_rest({unread.offset, unread.length},
                             std::uint64_t{ContainerWalker::kDataAreaStart} + entry.start)) {
      throw CreateError(as_text(window), CreateError::Cause::system, platform::Refusal::none,
                        platform::file_too_large_code());
    }
    created = common::create_in_turn(directory, file_name.c_str(), {}, existing);
  }
  if (created.exists) return false;
  if (!created.file.is_open()) {
    throw CreateError(as_text(window),
                      created.refusal == platform::Refusal::none ? CreateError::Cause::system
                                                                 : CreateError::Cause::in_the_way,
                      created.refusal, created.error);
  }
  platform::File& file = created.file;
  // A failure from here on leaves the file behind, closed by `file`.
  const MemberRange range = walker.member_range(entry);
  if (report != nullptr && range.length > common::kFlushBeforeCopiesOver) report->flush();
  container.copy_member(range, file);
  if (!file.close()) throw WriteError(platform::last_error());
  return true;
}

}  // namespace tarvok
