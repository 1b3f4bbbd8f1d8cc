#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace common {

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
};

// Standard output or standard error, buffered: report lines reach the system
// when the buffer fills, on `flush`, and when the object is destroyed.
class StandardOutput final : public Output {
 public:
  enum class Stream { output, error };
  explicit StandardOutput(Stream stream) noexcept : stream_(stream) {}
  ~StandardOutput() override;

  using Output::write;
  void write(std::span<const std::uint8_t> bytes) override;
  void flush() noexcept;

 private:
  void send(std::span<const std::uint8_t> bytes) const noexcept;

  Stream stream_;
  std::size_t used_ = 0;
  // Not zero-filled: only bytes written into it are ever read back.
  std::array<std::uint8_t, std::size_t{64} * 1024> buffer_;
};

}  // namespace common
