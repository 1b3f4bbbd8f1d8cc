#include "data_output.hpp"

#include <cstring>

namespace vok {

DataOutput::DataOutput()
    : buffer_(new std::uint8_t[kSize]),  // NOLINT(*-avoid-c-arrays)
      file_(platform::standard_output_file()) {}

DataOutput::~DataOutput() {
  flush();
  (void)file_.release();  // standard output is never closed here
}

bool DataOutput::usable() noexcept {
  if (error_ == 0 && platform::standard_output_was_closed()) {
    error_ = platform::bad_descriptor_code();
  }
  return error_ == 0;
}

void DataOutput::write(std::span<const std::uint8_t> bytes) {
  if (!usable()) return;
  if (bytes.size() > kSize - used_) {
    flush();
    if (bytes.size() >= kSize) {
      if (error_ == 0 && !platform::write_standard_output(bytes)) error_ = platform::last_error();
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void DataOutput::flush() noexcept {
  if (used_ == 0) return;
  const std::span<const std::uint8_t> bytes(buffer_.get(), used_);
  used_ = 0;
  if (usable() && !platform::write_standard_output(bytes)) {
    error_ = platform::last_error();
    // A write that took nothing without saying why.
    if (error_ == 0) error_ = platform::write_fault_code();
  }
}

platform::File* DataOutput::file() noexcept {
  flush();
  return usable() ? &file_ : nullptr;
}

void DataOutput::copy_failed(platform::ErrorCode code) noexcept {
  if (error_ == 0) error_ = code != 0 ? code : platform::write_fault_code();
}

}  // namespace vok
