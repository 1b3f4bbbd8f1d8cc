/*
 * Calls tarvok::run with paths that cannot be opened and with no paths at all, both outputs
 * replaced by recorders, and compares the exit status and the exact text written. A container that
 * fails is reported on the first output and leaves the status at 0. When that report itself
 * throws, a message goes to the second output, the remaining containers are left alone and the
 * status is 1.
 */
#include "run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.hpp"
#include "platform.hpp"

namespace {

// Collects what is written; optionally fails when asked to print a "catch"
// line, as a broken output would.
class RecordingOutput final : public common::Output {
 public:
  using Output::write;
  // The second flag has no effect without the first, since write looks at it only after a "catch "
  // piece has matched.
  explicit RecordingOutput(bool fail_on_catch = false, bool out_of_memory = false)
      : fail_on_catch_(fail_on_catch), out_of_memory_(out_of_memory) {}
  void write(std::span<const std::uint8_t> bytes) override {
    const std::string piece(bytes.begin(), bytes.end());
    // The whole piece must match, so this relies on run sending "catch " in a write of its own.
    // Throwing before the append leaves text empty.
    if (fail_on_catch_ && piece == "catch ") {
      if (out_of_memory_) throw tarvok::OutOfMemoryError();
      throw tarvok::Error("the report cannot be printed");
    }
    text += piece;
  }
  std::string text;

 private:
  bool fail_on_catch_;
  bool out_of_memory_;
};

const std::vector<const char*> kMissing = {"/nonexistent/first", "/nonexistent/second"};

// The system's own text for a path that does not exist.
std::string missing_text(const char* path) {
  // Taken from a real failed open, so the expected report follows the platform's own wording.
  return platform::error_text(platform::open_for_reading(path).error);
}

TEST(Run, ReportsEachFailedContainerAndEndsWithZero) {
  RecordingOutput out;
  RecordingOutput err;
  EXPECT_EQ(tarvok::run(kMissing, out, err), 0);
  EXPECT_EQ(out.text, "catch /nonexistent/first: " + missing_text(kMissing[0]) +
                          "\ncatch /nonexistent/second: " + missing_text(kMissing[1]) + "\n");
  // An empty error text would satisfy the comparison above on both sides, so it is ruled out here.
  EXPECT_FALSE(missing_text(kMissing[0]).empty());
  EXPECT_EQ(err.text, "");
}

TEST(Run, LastResortReportsOnStandardErrorAndStops) {
  RecordingOutput out(true);
  RecordingOutput err;
  EXPECT_EQ(tarvok::run(kMissing, out, err), 1);
  EXPECT_EQ(err.text, "Error: the report cannot be printed\n");
  EXPECT_EQ(out.text, "");  // the second container was not processed
}

TEST(Run, LastResortDescribesOutOfMemory) {
  RecordingOutput out(true, true);
  RecordingOutput err;
  EXPECT_EQ(tarvok::run(kMissing, out, err), 1);
  EXPECT_EQ(err.text, "Error: Out of memory\n");
}

TEST(Run, NoArgumentsPrintNothing) {
  RecordingOutput out;
  RecordingOutput err;
  EXPECT_EQ(tarvok::run({}, out, err), 0);
  EXPECT_EQ(out.text + err.text, "");
}

}  // namespace
