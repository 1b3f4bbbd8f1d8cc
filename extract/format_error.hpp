#pragma once

#include <string>

#include "decimal.hpp"
#include "error.hpp"

namespace tarvok {

// A failed format check of a container. The check's number is part of the
// text: "ArrayBoundsError tarvok(44)".
class FormatError final : public Error {
 public:
  explicit FormatError(unsigned check) : Error(text_for(check)), check_(check) {}
  [[nodiscard]] unsigned check() const noexcept { return check_; }

 private:
  static std::string text_for(unsigned check) {
    std::string text = "ArrayBoundsError tarvok(";
    common::append_decimal(text, check);
    text.push_back(')');
    return text;
  }
  unsigned check_;
};

}  // namespace tarvok
