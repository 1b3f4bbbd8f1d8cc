#include "output.hpp"

#include <algorithm>

#include "platform.hpp"

namespace common {

void Output::write(std::string_view text) {
  // Report text seen as the bytes it holds; char and uint8_t may alias.
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()),  // NOLINT(*-reinterpret-cast)
                  text.size()));
}

StandardOutput::~StandardOutput() {
  flush();
}

void StandardOutput::write(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > buffer_.size() - used_) {
    flush();
    if (bytes.size() >= buffer_.size()) {
      send(bytes);
      return;
    }
  }
  std::ranges::copy(bytes, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
  used_ += bytes.size();
}

void StandardOutput::flush() noexcept {
  send(std::span(buffer_).first(used_));
  used_ = 0;
}

void StandardOutput::send(std::span<const std::uint8_t> bytes) const noexcept {
  if (bytes.empty()) return;
  if (stream_ == Stream::output) {
    platform::write_standard_output(bytes);
  } else {
    platform::write_standard_error(bytes);
  }
}

}  // namespace common
