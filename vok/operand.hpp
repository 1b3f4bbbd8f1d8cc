#pragma once

#include <memory>

#include "container_file.hpp"

namespace vok {

// Opens the container a command-line operand names: "-" is standard input,
// read once in a command (a second "-" would see what the first left, or
// nothing); any other operand is the path of a file. Raises tarvok::Error
// (ContainerReadError and the like).
std::unique_ptr<tarvok::ContainerFile> open_operand(const char* operand);

}  // namespace vok
