/*
 * Builds index bytes, puts them in a file in a temporary directory and turns the pieces a reader
 * yields into one line of text, so that a test compares a whole index with one string. An index is
 * 8 header bytes followed by 32-bit end offsets.
 */
#pragma once

// Split indexes for the reader's tests, and what the reader makes of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_builder.hpp"
#include "split_index_reader.hpp"
#include "temp_dir.hpp"

namespace split_index_test {

using testing_support::Bytes;

inline Bytes index_of(const std::vector<std::uint32_t>& ends, std::size_t trailing = 0,
                      std::uint8_t header_fill = 0) {
  Bytes out(8, header_fill);
  for (std::uint32_t end : ends) {
    // Low byte first: 250 becomes FA 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(end >> (8 * i)));
  }
  out.insert(out.end(), trailing, 0xEE);
  return out;
}

inline std::string describe(lensplit::SplitIndexReader& reader) {
  std::string trace;
  while (const auto piece = reader.next()) {
    trace += std::to_string(piece->start) + "-" + std::to_string(piece->end) + " ";
  }
  // The closing word shows that the reader came to its end, so an index without pieces gives "end"
  // and not an empty string.
  return trace + "end";
}

inline std::string read_index(const Bytes& bytes) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "B.len", bytes);
  auto opened = platform::open_for_reading(testing_support::utf8_name(dir / "B.len").c_str());
  // ASSERT_EQ would not compile here, as it returns without a value.
  EXPECT_EQ(opened.error, 0);
  lensplit::SplitIndexReader reader(std::move(opened.file));
  return describe(reader);
}

}  // namespace split_index_test
