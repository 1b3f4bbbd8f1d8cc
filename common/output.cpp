#include "output.hpp"

#include <algorithm>
#include <cstring>

#include "platform.hpp"

namespace common {

namespace {
std::atomic<const StandardOutput*> g_stop_output = nullptr;
}  // namespace

void Output::write(std::string_view text) {
  // Report text seen as the bytes it holds; char and uint8_t may alias.
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()),  // NOLINT(*-reinterpret-cast)
                  text.size()));
}

StandardOutput::StandardOutput(Stream stream)
    : stream_(stream), buffer_(new std::uint8_t[kSize]) {}  // NOLINT(*-avoid-c-arrays)

StandardOutput::~StandardOutput() {
  flush();
  const StandardOutput* self = this;
  g_stop_output.compare_exchange_strong(self, nullptr);
}

void StandardOutput::write(std::span<const std::uint8_t> bytes) {
  const std::size_t used = used_.load(std::memory_order_relaxed);
  if (bytes.size() > kSize - used) {
    flush();
    if (bytes.size() >= kSize) {
      const platform::StopSignalsHeld held;
      send(bytes);
      return;
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_.store(bytes.size(), std::memory_order_release);
    return;
  }
  if (!bytes.empty()) std::memcpy(buffer_.get() + used, bytes.data(), bytes.size());
  used_.store(used + bytes.size(), std::memory_order_release);
}

void StandardOutput::flush() noexcept {
  const std::size_t used = used_.load(std::memory_order_relaxed);
  if (used == 0) return;
  // A stop signal waits until the buffer is consistent again: it would
  // otherwise write these bytes a second time.
  const platform::StopSignalsHeld held;
  send(std::span(buffer_.get(), used));
  used_.store(0, std::memory_order_release);
}

void StandardOutput::write_out_on_stop_signal() const noexcept {
  g_stop_output.store(this);
  platform::on_stop_signal(&StandardOutput::write_out_for_signal);
}

void StandardOutput::write_out_for_signal() noexcept {
  const StandardOutput* output = g_stop_output.load();
  if (output == nullptr) return;
  output->send(std::span(output->buffer_.get(), output->used_.load(std::memory_order_acquire)));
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
