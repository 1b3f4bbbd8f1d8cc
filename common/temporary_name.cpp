#include "temporary_name.hpp"

#include <algorithm>
#include <string_view>

namespace common {

namespace {
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::string_view kShortStem = ".tvk-";
}  // namespace

std::string temporary_name(std::string_view path, std::string_view base,
                           std::span<const char, kTemporaryRandomLength> random) {
  std::string name(path.substr(0, path.size() - base.size()));
  const std::string_view characters(random.data(), random.size());
  if (1 + base.size() + 1 + characters.size() + kSuffix.size() <= kMaxComponent) {
    name.push_back('.');
    name.append(base);
    name.push_back('.');
  } else {
    name.append(kShortStem);
  }
  name.append(characters);
  name.append(kSuffix);
  return name;
}

void to_name_characters(std::span<char, kTemporaryRandomLength> bytes) noexcept {
  // 62 characters: the slight bias of the modulo does not matter for names
  // that only need to be hard to guess and to collide.
  std::ranges::transform(bytes, bytes.begin(), [](char byte) {
    return kAlphabet[static_cast<unsigned char>(byte) % kAlphabet.size()];
  });
}

}  // namespace common
