#include "operand.hpp"

#include <string_view>
#include <utility>

#include "container_input.hpp"
#include "error.hpp"

namespace vok {

std::unique_ptr<tarvok::ContainerFile> open_operand(const char* operand) {
  if (std::string_view(operand) != "-") return open_container(operand);
  // vok runs one command a process: this is the command's own state.
  static bool read_already = false;
  if (std::exchange(read_already, true)) {
    throw tarvok::ContainerReadError("-", "standard input was already read");
  }
  // Not make_unique: a ContainerFile cannot move, and only new takes the
  // factory's result in place.
  return std::unique_ptr<tarvok::ContainerFile>(  // NOLINT(modernize-make-unique)
      new tarvok::ContainerFile(tarvok::ContainerFile::standard_input("-")));
}

}  // namespace vok
