/*
 * Builds each line by appending to a string of the caller's, which write_line clears beforehand
 * and ends with a line break afterwards. Text lines escape names and separate fields with spaces.
 * JSON objects are put together by hand in a fixed key order, so each optional key brings its own
 * leading comma. Where a path or piece name is not valid UTF-8, its bytes follow in hex, so that
 * nothing is lost to a script.
 */
#include "listing.hpp"

#include "decimal.hpp"
#include "escape.hpp"
#include "member_name.hpp"
#include "utf8.hpp"

namespace vok {

namespace {

std::span<const std::uint8_t> name_bytes(const tarvok::NameWindow& window) {
  return bytes_of(tarvok::member_file_name(window));
}

// The key goes in without JSON escaping, so it has to be a plain word.
void append_number(std::string& line, std::string_view key, std::uint64_t value) {
  line.push_back('"');
  line.append(key);
  line += "\":";
  common::append_decimal(line, value);
}

}  // namespace

void append_input(std::string& line, std::string_view input) {
  line += R"("input":)";
  append_json_string(line, bytes_of(escaped(input)));
  // The test is on the raw path, not on the escaped form just written: a valid prefix shorter than
  // the whole means that some byte is not UTF-8.
  if (common::valid_utf8_prefix(bytes_of(input)) != input.size()) {
    line += R"(,"input_hex":")";
    append_hex(line, bytes_of(input));
    line.push_back('"');
  }
}

void append_text(std::string& line, const ListedMember& member) {
  common::append_decimal(line, member.index);
  line.push_back(' ');
  common::append_decimal(line, member.offset);
  line.push_back(' ');
  common::append_decimal(line, member.size);
  line.push_back(' ');
  append_escaped(line, name_bytes(member.window));
}

void append_json(std::string& line, const ListedMember& member) {
  line.push_back('{');
  append_input(line, member.input);
  line.push_back(',');
  append_number(line, "index", member.index);
  line.push_back(',');
  append_number(line, "offset", member.offset);
  line.push_back(',');
  append_number(line, "size", member.size);
  line += R"(,"name":)";
  append_json_string(line, name_bytes(member.window));
  line += R"(,"window":")";
  // The window is written for each member, so its 13 bytes can be had even where the name is null.
  append_hex(line, member.window);
  line += "\"}";
}

void append_text(std::string& line, const ListedPiece& piece) {
  common::append_decimal(line, piece.index);
  line.push_back(' ');
  append_escaped(line, bytes_of(piece.name));
  line.push_back(' ');
  common::append_decimal(line, piece.start);
  line.push_back(' ');
  common::append_decimal(line, piece.end);
  line.push_back(' ');
  // The end is exclusive: a piece from 100 to 250 has size 150. It must not lie below the start,
  // as the unsigned difference would wrap.
  common::append_decimal(line, piece.end - piece.start);
}

void append_json(std::string& line, const ListedPiece& piece) {
  line.push_back('{');
  append_input(line, piece.input);
  line.push_back(',');
  append_number(line, "index", piece.index);
  line += R"(,"name":)";
  append_json_string(line, bytes_of(piece.name));
  // Null where the base is not valid UTF-8: its bytes, as input_hex gives
  // the base's.
  if (common::valid_utf8_prefix(bytes_of(piece.name)) != piece.name.size()) {
    line += R"(,"name_hex":")";
    append_hex(line, bytes_of(piece.name));
    line.push_back('"');
  }
  line.push_back(',');
  append_number(line, "start", piece.start);
  line.push_back(',');
  append_number(line, "end", piece.end);
  line.push_back(',');
  append_number(line, "size", piece.end - piece.start);
  line.push_back('}');
}

void append_text(std::string& line, const Finding& finding) {
  append_escaped(line, bytes_of(finding.input));
  line += ": ";
  line.append(finding.where);
  line.push_back(' ');
  common::append_decimal(line, finding.position);
  line += finding.error ? ": error: " : ": note: ";
  // Unlike the input, the message is appended as it stands.
  line += finding.message;
  line += " (";
  line.append(finding.kind);
  line.push_back(')');
}

void append_json(std::string& line, const Finding& finding) {
  line.push_back('{');
  append_input(line, finding.input);
  line.push_back(',');
  // The key itself comes from the finding, so position 4 is written as "slot":4 or "entry":4.
  append_number(line, finding.where, finding.position);
  line += finding.error ? R"(,"severity":"error")" : R"(,"severity":"note")";
  line += R"(,"kind":")";
  // The kind is a fixed word and goes in raw between its quotes, while the message passes through
  // the JSON string writer.
  line.append(finding.kind);
  line += R"(","message":)";
  append_json_string(line, bytes_of(finding.message));
  line.push_back('}');
}

}  // namespace vok
