#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "container_file.hpp"
#include "reporter.hpp"

namespace vok {

// Opens the container at `path`, whatever its name ("-" is a file here:
// standard input is a command line's word, the programs'). Raises tarvok::Error (ContainerReadError and the like).
std::unique_ptr<tarvok::ContainerFile> open_container(const char* path);

// Says why the input `path` could not be read, for the exception being
// handled (call it inside a catch block): a read error's system text, "out
// of memory", or the error's own message. Anything else goes on up.
void say_unreadable(std::string_view path, Reporter& context);

// What failed check `check` means, found at directory slot `slot`: "check 44
// at slot 3 (byte 48): the offset field that closes the member is cut off".
std::string describe_format_failure(unsigned check, std::uint64_t slot);

// The slot at which a walker that has yielded `yielded` members failed
// `check` in next(): 39 at the slot it read, 44 at the slot after it.
std::uint64_t failing_slot(unsigned check, std::uint64_t yielded) noexcept;

}  // namespace vok
