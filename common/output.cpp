#include "output.hpp"

#include <algorithm>
#include <cstring>

#include "platform.hpp"

namespace common {

namespace {

std::atomic<const StandardOutput*> g_stop_output = nullptr;

// A pipe takes a write of at most this many bytes whole or not at all, so
// that a write cut short by a stop signal delivers no part of a line.
constexpr std::size_t kWholeWrite = 4096;

// How much of `bytes` the next write takes: up to kWholeWrite bytes, ending
// at the last line break among them if there is one.
std::size_t next_piece(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() <= kWholeWrite) return bytes.size();
  const auto window = bytes.first(kWholeWrite);
  const auto last_break = std::find(window.rbegin(), window.rend(), std::uint8_t{'\n'});
  if (last_break == window.rend()) return kWholeWrite;
  return static_cast<std::size_t>(window.rend() - last_break);
}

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
      (void)send(bytes, [](std::size_t) {}, [](std::size_t) {});
      return;
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    const platform::StopHandlerWaits waits;
    used_.store(bytes.size(), std::memory_order_release);
    return;
  }
  if (!bytes.empty()) std::memcpy(buffer_.get() + used, bytes.data(), bytes.size());
  // A stop handler that runs beside this thread counts the line in or out
  // whole, and once it has begun, no line is added.
  const platform::StopHandlerWaits waits;
  used_.store(used + bytes.size(), std::memory_order_release);
}

void StandardOutput::flush() noexcept {
  const std::size_t used = used_.load(std::memory_order_relaxed);
  if (used == 0) return;
  // The writes happen with the stop signals free: a write that blocks (a
  // full pipe) must not keep a stop signal from ending the process. The
  // handler writes out only what has not been sent yet.
  const std::span<const std::uint8_t> bytes(buffer_.get(), used);
  const std::size_t start = sent_.load(std::memory_order_relaxed);
  (void)send(
      bytes.subspan(start),
      [this, start](std::size_t end) {
        const platform::StopHandlerWaits waits;
        writing_.store(start + end, std::memory_order_release);
      },
      [this, start](std::size_t end) {
        const platform::StopHandlerWaits waits;
        sent_.store(start + end, std::memory_order_release);
      });
  // What could not be written is dropped, as before: the report is a side
  // channel. The emptied buffer is published with the signals held.
  const platform::StopSignalsHeld held;
  used_.store(0, std::memory_order_release);
  sent_.store(0, std::memory_order_release);
  writing_.store(0, std::memory_order_release);
}

void StandardOutput::write_out_on_stop_signal() const noexcept {
  g_stop_output.store(this);
  platform::on_stop_signal(&StandardOutput::write_out_for_signal);
}

void StandardOutput::write_out_for_signal() noexcept {
  const StandardOutput* output = g_stop_output.load();
  if (output == nullptr) return;
  // A piece whose write had begun is taken as written: the signal came
  // either after the write (which a pipe does whole) or while it blocked,
  // and then the piece is lost rather than written twice.
  const std::size_t sent = std::max(output->sent_.load(std::memory_order_acquire),
                                    output->writing_.load(std::memory_order_acquire));
  const std::size_t used = output->used_.load(std::memory_order_acquire);
  if (sent >= used) return;
  (void)output->send(std::span<const std::uint8_t>(output->buffer_.get() + sent, used - sent),
                     [](std::size_t) {}, [](std::size_t) {});
}

template <typename Before, typename After>
bool StandardOutput::send(std::span<const std::uint8_t> bytes, Before before,
                          After after) const noexcept {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::span<const std::uint8_t> piece = bytes.subspan(done, next_piece(bytes.subspan(done)));
    before(done + piece.size());
    const bool written = stream_ == Stream::output ? platform::write_standard_output(piece)
                                                   : platform::write_standard_error(piece);
    if (!written) return false;
    done += piece.size();
    after(done);
  }
  return true;
}

}  // namespace common
