/*
 * Checks that bytes written into a ByteBuffer's spare room become its contents on commit and
 * survive growth, and that the byte-order readers refuse positions outside their data.
 */
#include "byte_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "byte_order.hpp"
#include "container_builder.hpp"

namespace {

TEST(ByteBuffer, HoldsWhatIsReadIntoIt) {
  // Below, at and above the size from which buffers are mapped, and sizes
  // that end inside a huge page.
  const std::size_t m = common::ByteBuffer::kMappedFrom;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, m - 1, m, m + 1, 3 * m + 4097}) {
    common::ByteBuffer buffer = common::ByteBuffer::for_reading(size);
    ASSERT_EQ(buffer.spare().size(), size);
    const auto bytes = testing_support::pattern(size, static_cast<unsigned>(size));
    std::ranges::copy(bytes, buffer.spare().begin());
    buffer.commit(size);
    EXPECT_EQ(buffer.size(), size);
    EXPECT_TRUE(std::ranges::equal(buffer.bytes(), bytes)) << size;
    EXPECT_TRUE(buffer.spare().empty());

    // Growing keeps the bytes, mapped or not.
    buffer.reserve(size + 100);
    // reserve takes a total, not an addition: size + 100 with size bytes committed leaves exactly
    // 100 spare.
    EXPECT_EQ(buffer.spare().size(), 100U);
    EXPECT_TRUE(std::ranges::equal(buffer.bytes(), bytes)) << size;
  }
}

TEST(ByteBuffer, GrowsFromEmpty) {
  common::ByteBuffer buffer;
  EXPECT_EQ(buffer.size(), 0U);
  buffer.reserve(10);
  buffer.spare()[0] = 42;
  buffer.commit(1);
  EXPECT_EQ(buffer.bytes()[0], 42);
}

TEST(ByteOrder, ReadsBothOrdersAndRefusesBytesOutsideTheData) {
  const std::vector<std::uint8_t> data{0x12, 0x34, 0x56, 0x78, 0x9a};
  EXPECT_EQ(common::read_u32_be(data, 0), 0x12345678U);
  // Bytes 1 to 4 are 34 56 78 9a, and the last one is the highest.
  EXPECT_EQ(common::read_u32_le(data, 1), 0x9a785634U);
  // Four bytes from position 2 would need index 5, but the last is 4.
  EXPECT_THROW((void)common::read_u32_be(data, 2), std::out_of_range);
  // SIZE_MAX + 4 wraps to 3, which a bounds check made by adding would accept.
  EXPECT_THROW((void)common::read_u32_le(data, SIZE_MAX), std::out_of_range);
}

}  // namespace
