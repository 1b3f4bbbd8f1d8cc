/*
 * Buffers standard output in 64 KiB and keeps the first error, after which data are dropped. A
 * stop handler can find the buffer through g_stop_data and write it out itself, so `used_` and
 * `flushing_` change in an order that keeps it from taking bytes not yet copied in or writing
 * bytes twice.
 */
#include "data_output.hpp"

#include <cstring>

namespace vok {

namespace {

std::atomic<const DataOutput*> g_stop_data = nullptr;

}  // namespace

DataOutput::DataOutput()
    : buffer_(new std::uint8_t[kSize]),  // NOLINT(*-avoid-c-arrays)
      file_(platform::standard_output_file()) {
  g_stop_data.store(this);
}

DataOutput::~DataOutput() {
  flush();
  const DataOutput* self = this;
  // Clears the pointer only while it still names this object, so that the registration of a later
  // DataOutput survives.
  g_stop_data.compare_exchange_strong(self, nullptr);
  (void)file_.release();  // standard output is never closed here
}

void DataOutput::write_out_for_signal() noexcept {
  const DataOutput* data = g_stop_data.load();
  if (data == nullptr || data->flushing_.load() || data->error_ != 0) return;
  const std::size_t used = data->used_.load(std::memory_order_acquire);
  if (used != 0) (void)platform::write_standard_output(std::span(data->buffer_.get(), used));
}

void DataOutput::added(std::size_t used) noexcept {
  const platform::StopHandlerWaits waits;
  used_.store(used, std::memory_order_release);
}

bool DataOutput::usable() noexcept {
  if (error_ == 0 && platform::standard_output_was_closed()) {
    error_ = platform::bad_descriptor_code();
  }
  return error_ == 0;
}

void DataOutput::write(std::span<const std::uint8_t> bytes) {
  if (!usable()) return;
  // Data larger than the free space push the buffer out first. A block of 64 KiB or more then goes
  // straight out, behind the earlier bytes.
  if (bytes.size() > kSize - used_.load(std::memory_order_relaxed)) {
    flush();
    if (bytes.size() >= kSize) {
      if (error_ == 0 && !platform::write_standard_output(bytes)) error_ = platform::last_error();
      return;
    }
  }
  const std::size_t used = used_.load(std::memory_order_relaxed);
  std::memcpy(buffer_.get() + used, bytes.data(), bytes.size());
  added(used + bytes.size());
}

void DataOutput::flush() noexcept {
  const std::size_t used = used_.load(std::memory_order_relaxed);
  if (used == 0) return;
  {
    const platform::StopHandlerWaits waits;
    flushing_.store(true);
  }
  const std::span<const std::uint8_t> bytes(buffer_.get(), used);
  if (usable() && !platform::write_standard_output(bytes)) {
    error_ = platform::last_error();
    // A write that took nothing without saying why.
    if (error_ == 0) error_ = platform::write_fault_code();
  }
  // The emptied buffer is published with the stop signals held.
  const platform::StopSignalsHeld held;
  // `used_` drops to 0 before `flushing_` clears: in the other order, a handler running in between
  // would write these bytes a second time.
  used_.store(0, std::memory_order_release);
  flushing_.store(false);
}

platform::File* DataOutput::file() noexcept {
  flush();
  return usable() ? &file_ : nullptr;
}

void DataOutput::copy_failed(platform::ErrorCode code) noexcept {
  if (error_ == 0) error_ = code != 0 ? code : platform::write_fault_code();
}

}  // namespace vok
