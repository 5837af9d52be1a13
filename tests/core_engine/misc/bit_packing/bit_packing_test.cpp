/*
 * Checks bit-level packing against bytes worked out by hand. BitArray turns a vector of bools into
 * bytes and back, while BitStream packs values of up to 32 bits one after another into
 * little-endian 32-bit words. A stream's first constructor argument sets its direction: 1 writes,
 * 0 reads. The stream stores no widths, so a reader has to ask for the same widths in the same
 * order as the writer, and the writer is flushed before its buffer is examined.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/bit_packing/bit_array.h"
#include "core_engine/misc/bit_packing/bit_stream.h"

TEST(BitArray, PacksLeastSignificantBitFirst) {
  std::vector<bool> nine(9, false);
  nine[8] = true;
  std::vector<uint8_t> bytes;
  // Bit 8 is the lowest bit of the second byte, and nine bits round up to two bytes.
  EXPECT_EQ(BitArray(&nine).to_bytes(bytes), 2);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x01}));

  // An empty array still produces one zero byte, not an empty result.
  std::vector<bool> none;
  EXPECT_EQ(BitArray(&none).to_bytes(bytes), 1);
  EXPECT_EQ(bytes, std::vector<uint8_t>{0x00});

  // Bits 0, 2 and 3 give 1 + 4 + 8 = 0x0D; bits 8 and 9 give 0x03 in the second byte.
  std::vector<bool> mixed{true, false, true, true, false, false, false, false, true, true};
  EXPECT_EQ(BitArray(&mixed).to_bytes(bytes), 2);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0D, 0x03}));

  // A longer vector passed in is cut, and stale bits are cleared.
  std::vector<uint8_t> reused{0xFF, 0xFF, 0xFF};
  EXPECT_EQ(BitArray(&nine).to_bytes(reused), 2);
  EXPECT_EQ(reused, (std::vector<uint8_t>{0x00, 0x01}));
}

TEST(BitArray, UnpacksAndWrapsOrOwns) {
  const uint8_t bytes[] = {0x00, 0x01};
  BitArray owned(9, bytes);
  std::vector<bool> expected(9, false);
  expected[8] = true;
  EXPECT_EQ(owned.get_vector(), expected);

  std::vector<bool> mine{true, true, true};
  BitArray wrapped(&mine);
  const uint8_t one[] = {0x02};
  // The wrapped vector itself is rewritten and shrinks from three bits to two; 0x02 has only bit 1
  // set.
  wrapped.from_bytes(2, one);
  EXPECT_EQ(mine, (std::vector<bool>{false, true}));
  EXPECT_EQ(&wrapped.get_vector(), &mine);

  BitArray empty;
  EXPECT_TRUE(empty.get_vector().empty());
  // A negative count is taken as zero bits.
  empty.from_bytes(-3, one);
  EXPECT_TRUE(empty.get_vector().empty());
}

TEST(BitStream, WritesAcrossWordsAndReadsBack) {
  uint8_t buffer[8];
  std::memset(buffer, 0xEE, sizeof buffer);
  BitStream out(1, buffer, sizeof buffer);
  out.write_bits(5, 3);
  // The 5 fills bits 0 to 2 and the thirty ones fill bits 3 to 32, so the last one lands in the
  // second word as 0x01. The flush writes that word whole, which replaces the 0xEE filler with
  // zeros and raises the count from 33 to 64.
  out.write_bits((1u << 30) - 1, 30);
  out.flush();
  const uint8_t expected[] = {0xFD, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
  EXPECT_EQ(out.get_byte_count(), 8u);
  EXPECT_EQ(out.get_bit_count(), 64u);

  BitStream in(0, buffer, sizeof buffer);
  EXPECT_EQ(in.read_bits(3), 5u);
  EXPECT_EQ(in.read_bits(30), (1u << 30) - 1);
  EXPECT_EQ(in.get_bit_count(), 33u);
  EXPECT_EQ(in.read_bits(0), 0u);
}

TEST(BitStream, CountsAndWidths) {
  uint8_t buffer[12] = {};
  BitStream out(1, buffer, sizeof buffer);
  out.write_bits(0xFFFFFFFF, 40);  // taken as 32
  out.write_bits(0xFFFFFFFF, 1);   // only the low bit
  out.write_bits(0, 0);
  EXPECT_EQ(out.get_bit_count(), 33u);
  // Starts at bit 33 and ends at bit 65, so it spans the second and third words and needs all 12
  // bytes of the buffer.
  out.write_bits(0xABCDEF12, 32);
  out.flush();
  BitStream in(0, buffer, sizeof buffer);
  EXPECT_EQ(in.read_bits(33), 0xFFFFFFFFu);  // taken as 32
  EXPECT_EQ(in.read_bits(1), 1u);
  EXPECT_EQ(in.read_bits(32), 0xABCDEF12u);
}

TEST(BitStream, BufferEndsAndMissingBuffers) {
  // A 6-byte buffer: the second word keeps only its two low bytes.
  uint8_t buffer[6] = {};
  BitStream out(1, buffer, sizeof buffer);
  out.write_bits(0x11223344, 32);
  out.write_bits(0x55667788, 32);
  out.write_bits(0x99AABBCC, 32);  // beyond the buffer: dropped but counted
  out.flush();
  EXPECT_EQ(out.get_bit_count(), 96u);
  const uint8_t expected[] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77};
  EXPECT_EQ(std::memcmp(buffer, expected, 6), 0);

  BitStream in(0, buffer, sizeof buffer);
  EXPECT_EQ(in.read_bits(32), 0x11223344u);
  // The two bytes the buffer could not hold read as zero, and so does everything after them.
  EXPECT_EQ(in.read_bits(32), 0x7788u);
  EXPECT_EQ(in.read_bits(32), 0u);
  EXPECT_EQ(in.read_bits(32), 0u);

  BitStream none(0, nullptr, 16);
  for (uint32_t n : {1u, 7u, 32u}) EXPECT_EQ(none.read_bits(n), 0u);
  BitStream nowhere(1, nullptr, 16);
  // Without a buffer the writes still count: 32 + 8 bits, rounded up to 64 by the flush.
  nowhere.write_bits(1, 32);
  nowhere.write_bits(1, 8);
  nowhere.flush();
  EXPECT_EQ(nowhere.get_bit_count(), 64u);

  uint8_t kept[4] = {};
  BitStream detached(1, kept, 4);
  // After detaching, neither the write nor the flush reaches the array.
  detached.detach();
  detached.write_bits(0xFF, 8);
  detached.flush();
  EXPECT_EQ(kept[0], 0);
}

TEST(BitStream, QuantisedFloats) {
  uint8_t buffer[16] = {};
  BitStream out(1, buffer, sizeof buffer);
  out.write_float(8, -5.0f, 0.0f, 10.0f);  // below: as the minimum
  out.write_float(8, 0.0f, 0.0f, 10.0f);
  out.write_float(8, 50.0f, 0.0f, 10.0f);  // above: as the maximum
  out.write_float(8, 10.0f, 0.0f, 10.0f);
  // A width of zero takes no bits, so the reader below has no matching call for it.
  out.write_float(0, 3.0f, 0.0f, 10.0f);  // nothing
  out.write_float(12, 2.5f, -10.0f, 10.0f);
  out.write_float(32, 10.0f, 0.0f, 10.0f);
  out.flush();
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_EQ(buffer[2], 0xFF);
  EXPECT_EQ(buffer[3], 0xFF);

  BitStream in(0, buffer, sizeof buffer);
  EXPECT_EQ(in.read_float(8, 0.0f, 10.0f), 0.0f);
  EXPECT_EQ(in.read_float(8, 0.0f, 10.0f), 0.0f);
  EXPECT_EQ(in.read_float(8, 0.0f, 10.0f), 10.0f);
  EXPECT_EQ(in.read_float(8, 0.0f, 10.0f), 10.0f);
  // Twelve bits split the range of 20 into 4095 steps, so the value may come back up to one step
  // off. The ends of a range come back exactly.
  EXPECT_NEAR(in.read_float(12, -10.0f, 10.0f), 2.5f, 20.0f / 4095);
  EXPECT_EQ(in.read_float(32, 0.0f, 10.0f), 10.0f);
}
