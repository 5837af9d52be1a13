/*
 * Checks DynamicBuffer, a byte buffer that appends at its end and reads from a separate cursor,
 * position. Small integers and string lengths use a packed form of one to four bytes; other
 * numbers are four bytes, little-endian. A buffer either owns its block and may grow it, or wraps
 * foreign bytes and ignores writes. Reads that would pass the end throw and do not move the cursor
 * for the missing part. The later tests follow ownership of the block through copies, moves,
 * clear() and adopt().
 */
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/dynamic_buffer.h"

namespace {
std::vector<uint8_t> bytes_of(const DynamicBuffer& b) {
  return b.size ? std::vector<uint8_t>(b.data, b.data + b.size) : std::vector<uint8_t>();
}

// Expects the read to throw the buffer's range error and leave the cursor.
void expect_out_of_range(DynamicBuffer& b, const std::function<void()>& read,
                         uint64_t cursor_after) {
  // Only the range error is caught; an exception of another type leaves the helper and fails the
  // test. The cursor is checked after the throw.
  try {
    read();
    ADD_FAILURE() << "read did not throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "dynamic buffer out of range");
  }
  EXPECT_EQ(b.position, cursor_after);
}
}  // namespace

TEST(DynamicBuffer, PackedUintBoundaries) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> packed;
  };
  // The low two bits of the first byte tell how many bytes follow, and the value sits above them,
  // low byte first. For 300: 300 * 4 + 1 = 1201 = 0x04B1, stored as B1 04. The rows stand on both
  // sides of each change of length, at 64, 16384 and 4194304, and end with the largest value, 2^30
  // - 1.
  const std::vector<Case> cases = {
      {0, {0x00}},
      {1, {0x04}},
      {63, {0xFC}},
      {64, {0x01, 0x01}},
      {300, {0xB1, 0x04}},
      {16383, {0xFD, 0xFF}},
      {16384, {0x02, 0x00, 0x01}},
      {4194303, {0xFE, 0xFF, 0xFF}},
      {4194304, {0x03, 0x00, 0x00, 0x01}},
      {1073741823, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    DynamicBuffer out;
    EXPECT_EQ(out.write_packed_uint(c.value), c.packed.size()) << c.value;
    EXPECT_EQ(bytes_of(out), c.packed) << c.value;

    DynamicBuffer in(c.packed.data(), c.packed.size());
    EXPECT_EQ(in.read_packed_uint(), c.value);
    EXPECT_EQ(in.position, c.packed.size());
  }
}

TEST(DynamicBuffer, PackedUintReadsLongerFormsThanNeeded) {
  struct Case {
    std::vector<uint8_t> packed;
    uint32_t value;
  };
  // The reader trusts the length in the low bits and does not ask for the shortest form: 06 00 00
  // is 6 / 4 = 1 in three bytes.
  const std::vector<Case> cases = {
      {{0x05, 0x00}, 1},
      {{0x06, 0x00, 0x00}, 1},
      {{0xFF, 0x00, 0x00, 0x00}, 63},
      {{0x03, 0x01, 0x00, 0x00}, 64},
      {{0x02, 0x00, 0x01, 0xAA}, 16384},  // a byte behind the value stays unread
  };
  for (const Case& c : cases) {
    DynamicBuffer in(c.packed.data(), c.packed.size());
    EXPECT_EQ(in.read_packed_uint(), c.value);
    EXPECT_EQ(in.position, c.value == 16384 ? 3u : c.packed.size());
  }
}

TEST(DynamicBuffer, PackedValueBeyondTheFormIsRefused) {
  DynamicBuffer out;
  // The first value that no longer fits in 30 bits. The refusal comes before anything is written,
  // so the size stays 0.
  EXPECT_THROW(out.write_packed_uint(1u << 30), std::out_of_range);
  EXPECT_THROW(out.write_packed_uint(0xFFFFFFFFu), std::out_of_range);
  EXPECT_EQ(out.size, 0u);
}

TEST(DynamicBuffer, ReadsPastTheEndThrowAndKeepTheCursor) {
  // The low bits promise one more byte, which is not there. The tag byte must not count as read.
  const uint8_t tag_only[] = {0x01};
  DynamicBuffer a(tag_only, 1);
  expect_out_of_range(
      a, [&] { a.read_packed_uint(); }, 0);

  DynamicBuffer empty;
  expect_out_of_range(
      empty, [&] { empty.read_packed_uint(); }, 0);
  expect_out_of_range(
      empty, [&] { empty.read_uint32(); }, 0);

  const uint8_t three[] = {1, 2, 3};
  // Three bytes are one too few for each of the four-byte reads below.
  DynamicBuffer b(three, 3);
  expect_out_of_range(
      b, [&] { b.read_uint32(); }, 0);
  expect_out_of_range(
      b, [&] { b.read_float(); }, 0);
  expect_out_of_range(
      b, [&] { b.read_int32(); }, 0);
  expect_out_of_range(
      b, [&] { b.read_bytes(4); }, 0);
  b.read_bytes(2);
  expect_out_of_range(
      b, [&] { b.read_bytes(2); }, 2);
  // Cursor 2 plus this count wraps around to 1 in 64 bits, so a bounds check that added the two
  // would let it through.
  expect_out_of_range(
      b, [&] { b.read_bytes(UINT64_MAX); }, 2);
  // The result points into the buffer itself, and reading zero bytes at the very end is allowed.
  EXPECT_EQ(b.read_bytes(1), three + 2);
  EXPECT_EQ(b.read_bytes(0), three + 3);

  // A string whose bytes are missing leaves the cursor behind its length.
  const uint8_t short_string[] = {0x0C, 'a', 'b'};
  // 0x0C is a packed length of 3, but only two bytes follow it.
  DynamicBuffer s(short_string, 3);
  expect_out_of_range(
      s, [&] { s.read_string(); }, 1);
}

TEST(DynamicBuffer, StringsAndFixedWidthValues) {
  DynamicBuffer out;
  out.write_string("");
  // Strings carry their length, so a zero byte inside one survives.
  out.write_string(std::string("a\0b", 3));
  out.write_uint32(0x11223344u);
  out.write_int32(-2);
  out.write_float(1.5f);
  const std::string long_text(300, 'x');
  out.write_string(long_text);

  // In order: the empty string, length 3 with its bytes, 0x11223344, -2, 1.5f (0x3FC00000), and
  // the packed length 300 of the long text.
  const std::vector<uint8_t> head = {0x00, 0x0C, 'a',  0,    'b',  0x44, 0x33, 0x22, 0x11, 0xFE,
                                     0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0xB1, 0x04};
  ASSERT_GE(out.size, head.size());
  EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + head.size()), head);

  // Writing did not move the cursor, so the same buffer can be read from its start.
  EXPECT_EQ(out.read_string(), "");
  EXPECT_EQ(out.read_string(), std::string("a\0b", 3));
  EXPECT_EQ(out.read_uint32(), 0x11223344u);
  EXPECT_EQ(out.read_int32(), -2);
  EXPECT_EQ(out.read_float(), 1.5f);
  EXPECT_EQ(out.read_string(), long_text);
  EXPECT_EQ(out.remaining(), 0u);
}

TEST(DynamicBuffer, WrappedBytesAreReadOnly) {
  const uint8_t bytes[] = {0x08, 0xAA};
  DynamicBuffer b(bytes, sizeof bytes);
  EXPECT_FALSE(b.owns_data);
  // A write to wrapped bytes reports 0 bytes and changes nothing; the appends and clear() below
  // are ignored too.
  EXPECT_EQ(b.write_packed_uint(5), 0u);
  b.append_bytes("zz", 2);
  b.write_string("abc");
  b.write_uint32(7);
  b.clear();
  EXPECT_EQ(b.size, 2u);
  EXPECT_EQ(b.data, bytes);
  EXPECT_EQ(b.read_packed_uint(), 2u);
  EXPECT_EQ(*b.read_bytes(1), 0xAA);

  // Copying a wrapper copies the pointer, not the bytes, so the wrapped array has to outlive both
  // buffers.
  DynamicBuffer copy(b);
  EXPECT_EQ(copy.data, bytes);
  EXPECT_FALSE(copy.owns_data);
}

TEST(DynamicBuffer, GrowsWithoutLosingBytes) {
  DynamicBuffer b;
  EXPECT_EQ(b.size, 0u);
  std::vector<uint8_t> expected;
  // Chunks of 1 to 7 bytes add up to 79997, so the buffer outgrows its 4096-byte steps many times,
  // often in the middle of a chunk.
  for (uint32_t i = 0; i < 20000; ++i) {
    uint8_t chunk[7];
    for (unsigned k = 0; k < i % 7 + 1; ++k) chunk[k] = static_cast<uint8_t>(i * 31 + k);
    b.append_bytes(chunk, i % 7 + 1);
    expected.insert(expected.end(), chunk, chunk + i % 7 + 1);
    ASSERT_EQ(b.get_capacity() % 4096, 0u);
    ASSERT_GE(b.get_capacity(), b.size);
  }
  EXPECT_EQ(bytes_of(b), expected);

  // Clearing an owning buffer gives up its block as well, and the next write has to start a new
  // one.
  b.clear();
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.data, nullptr);
  b.write_packed_uint(9);
  EXPECT_EQ(bytes_of(b), std::vector<uint8_t>{0x24});
}

TEST(DynamicBuffer, CopiesOwnTheirBytesAndMovesTransferThem) {
  DynamicBuffer a;
  a.write_string("hello");
  // Moves the cursor past the length byte, so that copies and moves can be seen to keep it.
  a.read_packed_uint();

  DynamicBuffer copy(a);
  EXPECT_NE(copy.data, a.data);
  EXPECT_EQ(bytes_of(copy), bytes_of(a));
  EXPECT_EQ(copy.position, 1u);
  copy.append_bytes("!", 1);
  EXPECT_EQ(a.size, 6u);

  uint8_t* storage = a.data;
  DynamicBuffer moved(std::move(a));
  // The move hands over the same block instead of copying it.
  EXPECT_EQ(moved.data, storage);
  EXPECT_EQ(moved.position, 1u);
  // Assignment replaces the seven bytes that copy held with the six of moved.
  copy = moved;
  EXPECT_EQ(bytes_of(copy), bytes_of(moved));
  moved = std::move(copy);
  EXPECT_EQ(moved.size, 6u);
}

TEST(DynamicBuffer, AdoptTakesOverAMallocBlockAndAcceptsAppends) {
  const std::vector<uint8_t> foreign_bytes{1, 2, 3, 4, 5, 6, 7, 8};
  // This copy gets wrapped; the constant one shows at the end that adopting and appending left the
  // wrapped bytes alone.
  std::vector<uint8_t> foreign = foreign_bytes;
  struct Case {
    const char* name;
    std::function<DynamicBuffer()> before;
    uint64_t block_size;
  };
  const Case cases[] = {
      // The old capacity (several pages) must not survive the adoption.
      {"held a larger block",
       [] {
         DynamicBuffer b;
         std::vector<uint8_t> big(3 * 4096 + 17, 0x5A);
         b.append_bytes(big.data(), big.size());
         b.position = 100;
         return b;
       },
       10},
      {"wrapping foreign bytes", [&] { return DynamicBuffer(foreign.data(), foreign.size()); }, 6},
      {"empty", [] { return DynamicBuffer(); }, 1},
      {"no block", [] { return DynamicBuffer(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicBuffer b = c.before();
    uint8_t* block = nullptr;
    std::vector<uint8_t> expected;
    // A size of 0 keeps the pointer null, so adopting nothing is covered too.
    if (c.block_size) {
      // The block comes from malloc because the buffer owns it after adopt(), so the test does not
      // free it.
      block = static_cast<uint8_t*>(std::malloc(c.block_size));
      for (uint64_t i = 0; i < c.block_size; ++i) block[i] = static_cast<uint8_t>(i + 1);
      expected.assign(block, block + c.block_size);
    }
    b.adopt(block, c.block_size);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.size, c.block_size);
    EXPECT_EQ(b.position, 0u);
    EXPECT_TRUE(b.owns_data);
    // The capacity is the exact block size, not a multiple of 4096 as after the buffer's own
    // growth. A larger value would let the next append write past the block.
    EXPECT_EQ(b.get_capacity(), c.block_size);

    // Past the adopted block: the append must grow it, not write behind it.
    std::vector<uint8_t> tail(5000);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 7);
    b.append_bytes(tail.data(), tail.size());
    b.write_uint32(0xA1B2C3D4);
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.insert(expected.end(), {0xD4, 0xC3, 0xB2, 0xA1});
    EXPECT_EQ(bytes_of(b), expected);
  }
  EXPECT_EQ(foreign, foreign_bytes);
}

TEST(DynamicBuffer, AdoptingItsOwnBlockKeepsIt) {
  DynamicBuffer b;
  b.write_string("abc");
  b.read_packed_uint();
  uint8_t* own = b.data;
  // The buffer already owns this block, so adopt() must not free it first. The size drops from 4
  // to 3, which cuts off the 'c' and lets the 'd' take its place.
  b.adopt(own, 3);
  EXPECT_EQ(b.data, own);
  EXPECT_EQ(b.position, 0u);
  b.append_bytes("d", 1);
  EXPECT_EQ(bytes_of(b), (std::vector<uint8_t>{0x0C, 'a', 'b', 'd'}));
}
