#include "extract_container.hpp"

#include <array>
#include <string_view>

#include "container_file.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "member_name.hpp"
#include "platform.hpp"
#include "utf8.hpp"

namespace tarvok {

namespace {

constexpr std::string_view kNamePrefix = "name : ";

// Members larger than this are written only after the report so far has
// reached standard output, so that a long write cannot hold it back.
constexpr std::uint64_t kFlushBefore = std::uint64_t{1} << 20;

// Prints the member's line. An invalid window is printed up to its first
// invalid sequence, without a line break, and raises Utf8Error.
void print_name_line(const NameWindow& window, common::Output& out) {
  const std::size_t valid = common::valid_utf8_prefix(window);
  std::array<std::uint8_t, kNamePrefix.size() + NameWindow{}.size() + 1> line{};
  auto* cursor = std::ranges::copy(kNamePrefix, line.begin()).out;
  cursor = std::ranges::copy(std::span(window).first(valid), cursor).out;
  if (valid == window.size()) *cursor++ = '\n';
  out.write(std::span(line.begin(), cursor));
  if (valid != window.size()) throw Utf8Error();
}

platform::File create_member_file(const NameWindow& window, ContainerFile& container) {
  const std::string_view name = member_file_name(window);
  if (!is_acceptable_name(name)) throw CreateError(as_text(window));
  std::array<char, NameWindow{}.size() + 1> c_name{};  // NUL-terminated copy for the system
  std::ranges::copy(name, c_name.begin());
  platform::CreatedFile created = platform::create_output_file(c_name.data(), container.file());
  if (created.is_input) {
    // The member takes the container's own name: what is left of the
    // container is read first, then the member replaces it on disk.
    container.keep_in_memory();
    created = platform::create_output_file(c_name.data(), nullptr);
  }
  if (!created.file.is_open()) throw CreateError(as_text(window));
  return std::move(created.file);
}

void extract_member(ContainerFile& container, const ContainerWalker& walker,
                    const MemberEntry& entry, common::Output& out) {
  print_name_line(entry.window, out);
  platform::File file = create_member_file(entry.window, container);
  // A failure from here on leaves the file behind, closed by `file`.
  const MemberRange range = walker.member_range(entry);
  if (range.length > kFlushBefore) out.flush();
  container.copy_member(range, file);
  if (!file.close()) throw WriteError();
}

}  // namespace

void extract_container(const char* path, common::Output& out) {
  if (!common::is_valid_utf8(path)) throw Utf8Error();
  ContainerFile container(path);
  ContainerWalker walker(container);
  while (const auto entry = walker.next()) extract_member(container, walker, *entry, out);
  container.close();
}

}  // namespace tarvok
