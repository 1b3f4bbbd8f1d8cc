// vok's escaping over arbitrary bytes: the text form is one line of
// printable UTF-8 that gives back exactly the bytes; the JSON form is a
// string with no raw control character that gives them back, or null
// exactly when they are not valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "escape.hpp"
#include "selection.hpp"
#include "require.hpp"
#include "utf8.hpp"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes that the text form stands for.
std::string unescape_text(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
      continue;
    }
    FUZZ_REQUIRE(i + 1 < text.size());
    if (text[i + 1] == '\\') {
      bytes.push_back('\\');
      ++i;
      continue;
    }
    FUZZ_REQUIRE(text[i + 1] == 'x' && i + 3 < text.size());
    const int high = hex_value(text[i + 2]);
    const int low = hex_value(text[i + 3]);
    FUZZ_REQUIRE(high >= 0 && low >= 0);
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return bytes;
}

// The bytes that a JSON string stands for, as vok writes them.
std::string unescape_json(const std::string& json) {
  FUZZ_REQUIRE(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  std::string bytes;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    FUZZ_REQUIRE(byte >= 0x20 && json[i] != '"');
    if (json[i] != '\\') {
      bytes.push_back(json[i]);
      continue;
    }
    FUZZ_REQUIRE(i + 2 < json.size());
    const char kind = json[i + 1];
    if (kind == '"' || kind == '\\') {
      bytes.push_back(kind);
      ++i;
      continue;
    }
    FUZZ_REQUIRE(kind == 'u' && i + 6 < json.size() && json.compare(i + 2, 2, "00") == 0);
    const int high = hex_value(json[i + 4]);
    const int low = hex_value(json[i + 5]);
    FUZZ_REQUIRE(high >= 0 && low >= 0 && high * 16 + low < 0x20);
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 5;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::string original(reinterpret_cast<const char*>(data), size);  // NOLINT(*-reinterpret-cast)

  std::string text;
  vok::append_escaped(text, input);
  FUZZ_REQUIRE(common::is_valid_utf8(text));
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_REQUIRE(byte >= 0x20 && byte != 0x7F);  // one line, nothing a terminal acts on
  }
  FUZZ_REQUIRE(unescape_text(text) == original);
  // -T lists are read back by vok's own reader of the form.
  FUZZ_REQUIRE(vok::unescaped(text) == original);

  std::string json;
  vok::append_json_string(json, input);
  if (common::is_valid_utf8(original)) {
    FUZZ_REQUIRE(unescape_json(json) == original);
  } else {
    FUZZ_REQUIRE(json == "null");
  }
  return 0;
}
