#include "extract_container.hpp"

#include <array>
#include <string_view>

#include "container_file.hpp"
#include "container_walker.hpp"
#include "error.hpp"
#include "member_writer.hpp"
#include "utf8.hpp"

namespace tarvok {

namespace {

constexpr std::string_view kNamePrefix = "name : ";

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

void extract_member(ContainerFile& container, ContainerWalker& walker,
                    const MemberEntry& entry, common::Output& out) {
  print_name_line(entry.window, out);
  (void)write_member_file(container, walker, entry, out);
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
