#pragma once

// What a tarvok_container handle holds: the open container and one walk of
// its directory with the tarvok view beside it.

#include <cstdint>
#include <memory>
#include <optional>

#include "container_file.hpp"
#include "container_walker.hpp"
#include "tarvok.h"
#include "tarvok_view.hpp"

struct tarvok_container {
  explicit tarvok_container(std::unique_ptr<tarvok::ContainerFile> opened) : file(std::move(opened)) {}

  std::unique_ptr<tarvok::ContainerFile> file;
  std::optional<tarvok::ContainerWalker> walker;  // made by the first step, which may fail check 33
  vok::TarvokView view;
  std::uint64_t yielded = 0;
  bool over = false;
};

namespace vok::capi {

inline tarvok::ContainerFile& file_of(const tarvok_container& container) noexcept {
  return *container.file;
}

}  // namespace vok::capi
