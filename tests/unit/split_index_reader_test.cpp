/*
 * Feeds small index files to the reader through read_index and compares the pieces it yields with
 * text such as "0-7 end".
 */
#include "split_index_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_builder.hpp"
#include "split_error.hpp"
#include "split_index_fixture.hpp"
#include "temp_dir.hpp"

namespace split_index_test {
namespace {

// A piece starts at the end before it, the first at 0, so ends 100, 250, 250 finish with the empty
// piece 250-250. Fewer than 4 bytes after the header or the last entry yield nothing, and an end
// below its start is passed on for the caller to judge.
TEST(SplitIndexReader, YieldsThePiecesOfEachIndex) {
  struct Case {
    const char* what;
    Bytes index;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "end"},
      {"header cut short", Bytes(5, 1), "end"},
      {"header only", Bytes(8, 1), "end"},
      {"header and 3 bytes", Bytes(11, 1), "end"},
      {"one entry", index_of({7}), "0-7 end"},
      {"the 100/250/250 example", index_of({100, 250, 250}), "0-100 100-250 250-250 end"},
      {"1 trailing byte", index_of({5, 9}, 1), "0-5 5-9 end"},
      {"3 trailing bytes", index_of({5, 9}, 3), "0-5 5-9 end"},
      {"the header's bytes have no effect", index_of({3, 4}, 0, 0xFF), "0-3 3-4 end"},
      {"values are not checked", index_of({50, 20, 0xFFFFFFFF}), "0-50 50-20 20-4294967295 end"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_index(c.index), c.expected) << c.what;
}

}  // namespace
}  // namespace split_index_test
