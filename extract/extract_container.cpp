#include "extract_container.hpp"

#include <array>
#include <string_view>

#include "container_walker.hpp"
#include "error.hpp"
#include "member_name.hpp"
#include "platform.hpp"
#include "read_whole_file.hpp"
#include "utf8.hpp"

namespace tarvok {

namespace {

constexpr std::string_view kNamePrefix = "name : ";

// Prints the member's line. An invalid window is printed up to its first
// invalid sequence, without a line break, and raises Utf8Error.
void print_name_line(const NameWindow& window, common::Output& out) {
  const std::size_t valid = valid_utf8_prefix(window);
  std::array<std::uint8_t, kNamePrefix.size() + NameWindow{}.size() + 1> line{};
  auto* cursor = std::ranges::copy(kNamePrefix, line.begin()).out;
  cursor = std::ranges::copy(std::span(window).first(valid), cursor).out;
  if (valid == window.size()) *cursor++ = '\n';
  out.write(std::span(line.begin(), cursor));
  if (valid != window.size()) throw Utf8Error();
}

void extract_member(const ContainerWalker& walker, const MemberEntry& entry, common::Output& out) {
  print_name_line(entry.window, out);

  const std::string_view name = member_file_name(entry.window);
  if (!is_acceptable_name(name)) throw CreateError(as_text(entry.window));
  std::array<char, NameWindow{}.size() + 1> c_name{};  // NUL-terminated copy for the system
  std::ranges::copy(name, c_name.begin());
  platform::File file = platform::create_member_file(c_name.data());
  if (!file.is_open()) throw CreateError(as_text(entry.window));

  // A failure from here on leaves the file behind, closed by `file`.
  const auto bytes = walker.member_bytes(entry);
  if (!file.write_all(bytes)) throw WriteError();
  if (!file.close()) throw WriteError();
}

}  // namespace

void extract_container(const char* path, common::Output& out) {
  if (!is_valid_utf8(path)) throw Utf8Error();
  const common::ByteBuffer container = read_whole_file(path);
  ContainerWalker walker(container.bytes());
  while (const auto entry = walker.next()) extract_member(walker, *entry, out);
}

}  // namespace tarvok
