#pragma once

// The lines that vok prints for members, pieces and findings, as text or as
// JSON lines; `list`, `check` and `blob` share them.

#include <cstdint>
#include <string>
#include <string_view>

#include "member_entry.hpp"
#include "output.hpp"

namespace vok {

struct ListedMember {
  std::string_view input;  // the container, as named on the command line
  std::uint64_t index = 0;
  std::uint64_t offset = 0;  // in the container, from its first byte
  std::uint64_t size = 0;
  tarvok::NameWindow window{};
};

// "INDEX OFFSET SIZE NAME", the name escaped.
void append_text(std::string& line, const ListedMember& member);
// {"input":"..",["input_hex":"..",]"index":..,"offset":..,"size":..,
//  "name":"..." or null,"window":"<26 hex digits>"}
void append_json(std::string& line, const ListedMember& member);

struct ListedPiece {
  std::string_view input;  // the base path
  std::uint64_t index = 0;
  std::string_view name;  // the piece's file name
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// "INDEX NAME START END SIZE", the name escaped.
void append_text(std::string& line, const ListedPiece& piece);
// {"input":"..",["input_hex":"..",]"index":..,"name":"..." or null,["name_hex":"..",]
//  "start":..,"end":..,"size":..}
void append_json(std::string& line, const ListedPiece& piece);

struct Finding {
  std::string_view input;  // the container or the base path
  std::string_view where;  // "slot" or "entry"
  std::uint64_t position = 0;
  bool error = true;       // else a note
  std::string_view kind;   // a fixed word for scripts, such as "check-51"
  std::string message;
};

// "INPUT: slot K: error: MESSAGE (KIND)"
void append_text(std::string& line, const Finding& finding);
// {"input":"..",["input_hex":"..",]"slot":K,"severity":"error","kind":"..","message":".."}
void append_json(std::string& line, const Finding& finding);

// "input":"PATH" with PATH escaped as text lines escape names, and
// ,"input_hex":"..." (its bytes) when PATH is not valid UTF-8.
void append_input(std::string& line, std::string_view input);

// Writes `item` to `out` as one line of text, or of JSON, built in `line`
// (kept between calls, so that it is allocated once).
template <typename Item>
void write_line(common::Output& out, std::string& line, bool json, const Item& item) {
  line.clear();
  if (json) {
    append_json(line, item);
  } else {
    append_text(line, item);
  }
  line.push_back('\n');
  out.write(line);
}

}  // namespace vok
