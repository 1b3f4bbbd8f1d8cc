#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace common {

// Report lines are handed on before a member or piece larger than this is
// copied, so that a long copy cannot hold them back.
inline constexpr std::uint64_t kFlushBeforeCopiesOver = std::uint64_t{1} << 20;

// Where report lines go. Lines are byte strings and may hold NUL bytes.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  Output(Output&&) = delete;
  Output& operator=(Output&&) = delete;
  virtual ~Output() = default;

  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  void write(std::string_view text);
  // Hands what is buffered on to its destination.
  virtual void flush() noexcept {}
};

// Standard output or standard error, buffered: report lines reach the system
// when the buffer fills, on `flush`, and when the object is destroyed.
class StandardOutput final : public Output {
 public:
  enum class Stream { output, error };
  // Throws std::bad_alloc when its buffer cannot be had.
  explicit StandardOutput(Stream stream);
  ~StandardOutput() override;

  using Output::write;
  void write(std::span<const std::uint8_t> bytes) override;
  void flush() noexcept override;

  // Makes this output the one written out when a stop signal ends the
  // process (at most one at a time; until it is destroyed).
  void write_out_on_stop_signal() const noexcept;
  // What the stop handler calls: writes out what that output holds.
  static void write_out_for_signal() noexcept;

 private:
  // Writes `bytes` in pieces that a pipe takes whole or not at all, each
  // ending at a line break where one falls within it; `before` is told where
  // each piece ends before it is written, `after` once it is. False once a
  // write fails.
  template <typename Before, typename After>
  bool send(std::span<const std::uint8_t> bytes, Before before, After after) const noexcept;

  static constexpr std::size_t kSize = std::size_t{64} * 1024;
  Stream stream_;
  // Read by the signal handler, which writes out the bytes from `sent_` (or
  // from `writing_`, the end of a piece whose write had begun: it may have
  // gone out already, and is never written twice) to `used_`. Bytes are
  // copied in before `used_` counts them; all three go back to 0 with the
  // signals held.
  std::atomic<std::size_t> used_ = 0;
  std::atomic<std::size_t> sent_ = 0;
  std::atomic<std::size_t> writing_ = 0;
  // Off the stack, and not zero-filled: only bytes written into it are read back.
  std::unique_ptr<std::uint8_t[]> buffer_;  // NOLINT(*-avoid-c-arrays)
};

}  // namespace common
