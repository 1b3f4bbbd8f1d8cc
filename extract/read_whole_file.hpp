#pragma once

#include "byte_buffer.hpp"

namespace tarvok {

// The largest container that is not a regular file (a pipe, a device) and so
// is read to its end: what a 32-bit count holds.
inline constexpr std::size_t kStreamLimit = 0xFFFFFFFFU;

// The whole container at `path`. Raises ContainerReadError ("P: " and the
// system's text) or OutOfMemoryError.
common::ByteBuffer read_whole_file(const char* path);

}  // namespace tarvok
