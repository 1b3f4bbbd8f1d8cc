// The POSIX entry point: arguments arrive as the bytes the system passes.

#include <cstddef>
#include <span>

#include "entry.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  const std::span<const char* const> all(argv, static_cast<std::size_t>(argc));
  return program_main(all.subspan(1));
}
