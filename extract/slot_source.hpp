#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvok {

// Where the walker finds a container's bytes: the container's size, and
// views of the few bytes of one slot at a time.
class SlotSource {
 public:
  SlotSource() = default;
  SlotSource(const SlotSource&) = delete;
  SlotSource& operator=(const SlotSource&) = delete;
  SlotSource(SlotSource&&) = delete;
  SlotSource& operator=(SlotSource&&) = delete;
  virtual ~SlotSource() = default;

  static constexpr std::size_t kMaxView = 32;

  [[nodiscard]] virtual std::uint64_t size() const noexcept = 0;
  // The `count` bytes at `offset` (at most kMaxView, within the size), valid
  // until the next call.
  virtual std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t count) = 0;
};

// A container held in memory.
class SpanSlots final : public SlotSource {
 public:
  explicit SpanSlots(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t count) override {
    return bytes_.subspan(static_cast<std::size_t>(offset), count);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace tarvok
