#include "container_input.hpp"

#include <new>
#include <string_view>

#include "error.hpp"

#include "decimal.hpp"

namespace vok {

std::unique_ptr<tarvok::ContainerFile> open_container(const char* path) {
  return std::make_unique<tarvok::ContainerFile>(path);
}

void say_unreadable(std::string_view path, Reporter& context) {
  try {
    throw;
  } catch (const tarvok::ContainerReadError& failed) {
    context.system_error(failed.code());
    context.diagnose(path, failed.system_text());
  } catch (const tarvok::OutOfMemoryError&) {
    context.diagnose(path, "out of memory");
  } catch (const std::bad_alloc&) {
    context.diagnose(path, "out of memory");
  } catch (const tarvok::Error& failed) {
    context.diagnose(path, failed.message());
  }
}

std::string describe_format_failure(unsigned check, std::uint64_t slot) {
  std::string text = "check ";
  common::append_decimal(text, check);
  text += " at slot ";
  common::append_decimal(text, slot);
  text += " (byte ";
  common::append_decimal(text, slot * 16);
  text += "): ";
  switch (check) {
    case 33:
      text += "the container is empty";
      break;
    case 39:
      text += "the directory runs off the end of the container before its terminator";
      break;
    case 44:
      text += "the offset field that closes the member before it is cut off";
      break;
    case 51:
      text += "the member's data do not lie within the container";
      break;
    default:
      text += "the container is damaged";
      break;
  }
  return text;
}

std::uint64_t failing_slot(unsigned check, std::uint64_t yielded) noexcept {
  return check == 44 ? yielded + 1 : yielded;
}

}  // namespace vok
