#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "output.hpp"
#include "platform.hpp"

namespace vok {

// vok's standard output, which is its product: buffered, and every write
// checked. The first failure is kept (later data are dropped) and the
// command ends on it; a standard output that was closed at start fails at
// the first byte written.
class DataOutput final : public common::Output {
 public:
  // Throws std::bad_alloc when its buffer cannot be had.
  DataOutput();
  DataOutput(const DataOutput&) = delete;
  DataOutput& operator=(const DataOutput&) = delete;
  DataOutput(DataOutput&&) = delete;
  DataOutput& operator=(DataOutput&&) = delete;
  ~DataOutput() override;

  using Output::write;
  void write(std::span<const std::uint8_t> bytes) override;
  void flush() noexcept override;

  // Standard output as a file to copy bytes into, once what is buffered is
  // written; null when it has failed already.
  platform::File* file() noexcept;
  // A copy into file() failed to write, with the system's code.
  void copy_failed(platform::ErrorCode code) noexcept;

  // The first failure's code, or 0.
  [[nodiscard]] platform::ErrorCode error() const noexcept { return error_; }

  // What a stop handler calls (async-signal-safe): writes out the bytes
  // buffered so far, unless a write of them had begun (then they are left,
  // never written twice).
  static void write_out_for_signal() noexcept;

 private:
  bool usable() noexcept;
  void added(std::size_t used) noexcept;

  static constexpr std::size_t kSize = std::size_t{64} * 1024;
  std::unique_ptr<std::uint8_t[]> buffer_;  // NOLINT(*-avoid-c-arrays)
  // Read by the stop handler: bytes are copied in before `used_` counts
  // them.
  std::atomic<std::size_t> used_ = 0;
  std::atomic<bool> flushing_ = false;
  platform::ErrorCode error_ = 0;
  platform::File file_;
};

}  // namespace vok
