/*
 * Walks small containers built in memory and compares what ContainerWalker yields, or the check it
 * fails with, against expected text. walk turns a whole walk into one string, so a case in
 * walk_cases is just bytes and a trace; the later tests look at the entries and their bytes
 * directly. The cases rest on one layout: slots of 16 bytes, each a four-byte offset followed by a
 * name, with offsets counted in paragraphs of 16 bytes from byte 512. A member ends where the next
 * slot's offset says, so the last one needs the terminator's offset.
 */
#include "container_walker.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "container_builder.hpp"
#include "format_error.hpp"

namespace {

using testing_support::build_container;
using testing_support::Bytes;
using testing_support::Slot;

std::string printable_name(const tarvok::NameWindow& window) {
  std::string out;
  for (std::uint8_t byte : window) {
    if (byte == 0) break;
    if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(static_cast<char>(byte));
    } else {
      // Room for a backslash, an x, two digits and the closing NUL.
      std::array<char, 5> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
      out += hex.data();
    }
  }
  return out;
}

// Walks `container` to its end and describes what happened, e.g.
// "A[0,16) B[16,48)!51 end" or "check 44". Every member's bytes are asked for;
// a failed check 51 is noted after the member and the walk goes on, so that
// checks 39 and 44 can be reached in small containers too.
std::string walk(const Bytes& container) {
  std::string trace;
  try {
    tarvok::SpanSlots slots(container);
    tarvok::ContainerWalker walker(slots);
    // An empty result is the terminator; an error thrown by next itself goes to the outer handler
    // and ends the trace with its check.
    while (const auto entry = walker.next()) {
      trace += printable_name(entry->window) + "[" + std::to_string(entry->start) + "," +
               std::to_string(entry->end) + ")";
      // Caught inside the loop, so a bad range spoils one member only. A trace can then hold both
      // kinds of failure, as in "A[0,0)!51 check 39".
      try {
        const auto bytes = tarvok::bytes_in(container, walker.member_range(*entry));
        // The range lies inside the container, where the entry says.
        EXPECT_EQ(bytes.data(), container.data() + 512 + entry->start);
        EXPECT_EQ(bytes.size(), entry->end - entry->start);
      } catch (const tarvok::FormatError& error) {
        trace += "!" + std::to_string(error.check());
      }
      trace += " ";
    }
    trace += "end";
  } catch (const tarvok::FormatError& error) {
    trace += "check " + std::to_string(error.check());
  }
  return trace;
}

Bytes with_byte(Bytes bytes, std::size_t pos, std::uint8_t value) {
  bytes.at(pos) = value;
  return bytes;
}

Bytes sized(std::size_t size, std::uint8_t fill) {
  return Bytes(size, fill);
}

// The Overview's example: A.TXT at offset 0, B.BIN at 1, terminator at 3.
Bytes road() {
  // 512 + 48 = 560 bytes. A.TXT runs from 0 * 16 to 1 * 16, B.BIN from there to 3 * 16 = 48.
  return build_container({{"A.TXT", 0}, {"B.BIN", 1}}, 3, Bytes(48, 7));
}

struct WalkCase {
  const char* what;
  Bytes container;
  std::string expected;
};

// The short cases follow from the slot layout. Slot 0's name byte is byte 4, so four bytes fail
// check 39 and five get past it. A member also needs the next offset, bytes 16 to 19: with
// nineteen bytes check 44 fails, with twenty the member is yielded. Slot 1's name byte is byte 20,
// so twenty bytes then fail check 39 and twenty-one do not.
std::vector<WalkCase> walk_cases() {
  // Offsets are multiplied by 16 in 32 bits: 0x80000001 gives 16, its top bits lost. 0x0FFFFFFF
  // gives 4294967280, and adding 512 in 32 bits would wrap to 496, inside the container, so check
  // 51 must not wrap. A member must also start before the end of the data: an empty one at 32 of
  // 48 passes, one at 48 fails. Offsets are stored high byte first, which is why 0x10000001 shows
  // its 0x10 as a thirteenth name character.
  std::vector<WalkCase> cases = {
      {"empty container", {}, "check 33"},
      {"one byte", sized(1, 'A'), "check 39"},
      {"four bytes", sized(4, 'A'), "check 39"},
      {"five bytes, byte 4 NUL", with_byte(sized(5, 0xff), 4, 0), "end"},
      {"five bytes, byte 4 not NUL", sized(5, 'A'), "check 44"},
      {"nineteen bytes, byte 4 not NUL", sized(19, 'A'), "check 44"},
      {"twenty bytes: member yielded, then slot 1's name byte missing",
       with_byte(with_byte(sized(20, 0), 4, 'A'), 5, 0), "A[0,0)!51 check 39"},
      {"terminator's name byte is the last byte", with_byte(sized(21, 0), 4, 'A'), "A[0,0)!51 end"},
      {"the 560-byte road", road(), "A.TXT[0,16) B.BIN[16,48) end"},
      {"terminator only, rest ignored", with_byte(sized(600, 0xAB), 4, 0), "end"},
      {"last member ends exactly at the end", build_container({{"A", 0}}, 3, Bytes(48, 1)),
       "A[0,48) end"},
      {"last member ends one paragraph past the end", build_container({{"A", 0}}, 4, Bytes(48, 1)),
       "A[0,64)!51 end"},
      {"empty member just before the end", build_container({{"A", 0}, {"E", 2}}, 2, Bytes(48, 1)),
       "A[0,32) E[32,32) end"},
      {"empty member exactly at the end", build_container({{"A", 0}, {"E", 3}}, 3, Bytes(48, 1)),
       "A[0,48) E[48,48)!51 end"},
      {"offsets going backwards fail only that member",
       build_container({{"A", 2}, {"B", 1}}, 3, Bytes(48, 1)), "A[32,16)!51 B[16,48) end"},
      {"top four bits of an offset are lost",
       build_container({{"A", 0x80000001}}, 0x80000003, Bytes(48, 1)), "A[16,48) end"},
      {"start near 2^32 does not wrap past check 51",
       build_container({{"A", 0x0FFFFFFF}}, 0x0FFFFFFF, Bytes(48, 1)),
       "A[4294967280,4294967280)!51 end"},
      {"end near 2^32 does not wrap past check 51",
       build_container({{"A", 0}}, 0x0FFFFFFF, Bytes(48, 1)), "A[0,4294967280)!51 end"},
      {"a full 12-byte name ends with the next offset's NUL",
       build_container({{"ABCDEFGHIJKL", 0}}, 1, Bytes(16, 1)), "ABCDEFGHIJKL[0,16) end"},
      {"an offset of 2^24 paragraphs or more gives a 13th name character",
       build_container({{"ABCDEFGHIJKL", 0}}, 0x10000001, Bytes(16, 1)),
       "ABCDEFGHIJKL\\x10[0,16) end"},
  };
  // Check 39 past the header area: 40 members and no terminator byte.
  {
    std::vector<Slot> slots(40, Slot{"M", 0});
    Bytes container = build_container(slots, 0);
    // 644 bytes hold the terminator's offset, bytes 640 to 643, but not its name byte at 644.
    // Member 40 therefore still gets its end, and the walk fails only on the step after it. Start
    // 0 is byte 512, inside these 644 bytes, so no member fails check 51.
    container.resize(16 * 40 + 4);
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "M[0,0) ";
    cases.push_back(
        {"40 members, the terminator's name byte cut off", container, expected + "check 39"});
  }
  return cases;
}

TEST(ContainerWalker, WalksAndChecksEachCase) {
  for (const auto& c : walk_cases()) {
    EXPECT_EQ(walk(c.container), c.expected) << c.what;
  }
}

TEST(ContainerWalker, ReadsFortyMembersWhoseSlotsLieInTheDataArea) {
  std::vector<testing_support::Member> members;
  for (unsigned i = 0; i < 40; ++i) {
    std::string name = "M";  // not "M" + ...: GCC 12 warns falsely (-Wrestrict) on that at -O3
    name += std::to_string(i);
    // Sizes go 16, 32, 0 and round again, so empty members are covered. The last, with i = 39, has
    // 16 bytes; an empty one there would start at the very end of the data and fail check 51.
    members.push_back({name, testing_support::pattern(16 * ((i + 1) % 3), i)});
  }
  // The directory takes 41 slots (656 bytes): the data begin after it.
  const Bytes container = testing_support::pack(members, 10);
  tarvok::SpanSlots slots(container);
    tarvok::ContainerWalker walker(slots);
  for (const auto& member : members) {
    const auto entry = walker.next();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(printable_name(entry->window), member.name);
    const auto bytes = tarvok::bytes_in(container, walker.member_range(*entry));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), member.bytes) << member.name;
  }
  // The forty-first call meets the terminator.
  EXPECT_FALSE(walker.next().has_value());
}

TEST(ContainerWalker, WindowHoldsTheThirteenBytesWhole) {
  const Bytes container = road();
  tarvok::SpanSlots slots(container);
    tarvok::ContainerWalker walker(slots);
  const auto entry = walker.next();
  ASSERT_TRUE(entry.has_value());
  // The name fills five bytes and NULs pad it to twelve. The thirteenth is the first byte of the
  // next slot, the high byte of B.BIN's offset 1, and so 0 as well.
  const tarvok::NameWindow expected{'A', '.', 'T', 'X', 'T', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(entry->window, expected);
}

TEST(FormatError, NamesTheProgramAndTheCheck) {
  EXPECT_EQ(tarvok::FormatError(44).message(), "ArrayBoundsError tarvok(44)");
  EXPECT_EQ(tarvok::FormatError(51).check(), 51U);
}

}  // namespace
