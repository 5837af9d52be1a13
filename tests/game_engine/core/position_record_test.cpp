/*
 * Packs position records and reads their bytes back at fixed offsets, which pins the 32-byte
 * layout, its checksum and the conversion of the rotation to 16 bits. The checksum covers
 * everything behind its own two bytes, so it has to be computed after the other fields are in
 * place. Bad floats are replaced by zero with a warning, while an array that is too short is
 * refused before anything is written.
 */
#include "game_engine/core/position_record.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/core/location_constants.h"
#include "tests/support/recording_logger.h"

namespace {

namespace lc = location_constants;

// Copies the bytes out, so any offset works whatever the alignment of T. The caller keeps offset
// plus sizeof(T) within the record.
template <typename T>
T read_at(const PositionRecord& r, size_t offset) {
  T v;
  std::memcpy(&v, r.data() + offset, sizeof v);
  return v;
}

// 0x80 is -128 as a signed byte, and 30 of them make -3840, or 0xF100 in 16 bits. The call also
// stores the sum in bytes 0 and 1, low byte first, which is why they no longer hold 0x80.
TEST(PositionRecord, ChecksumSumsBytesTwoToThirtyOneAsSignedBytes) {
  PositionRecord r;
  r.fill(0x80);
  EXPECT_EQ(position_record_checksum(r), -3840);
  EXPECT_EQ(r[0], 0x00);
  EXPECT_EQ(r[1], 0xF1);
  EXPECT_TRUE(position_record_checksum_valid(r.data(), r.size()));
  // Turning one -128 into 127 moves the sum by 255, so a change in any summed byte has to be
  // noticed.
  for (size_t i = 2; i < r.size(); ++i) {
    PositionRecord changed = r;
    changed[i] = 0x7F;
    EXPECT_FALSE(position_record_checksum_valid(changed.data(), changed.size())) << i;
  }
  EXPECT_FALSE(position_record_checksum_valid(r.data(), 31));
  EXPECT_FALSE(position_record_checksum_valid(nullptr, 32));
}

TEST(PositionRecord, FieldsLandAtTheirOffsets) {
  // Entries 0 to 2 are the position, 4 the rotation and 6 the speed. The record puts the speed at
  // offset 20, ahead of the rotation at 28.
  const std::vector<float> info{120.5f, -3.25f, 7000.0f, 0.0f, 1.0f, 0.0f, 4.75f, 0.0f, 0.0f};
  PositionRecord r;
  ASSERT_TRUE(pack_position_record(info, 0x01020304u, 65535 + 2, 513, -77, r));
  EXPECT_TRUE(position_record_checksum_valid(r.data(), r.size()));
  EXPECT_EQ(read_at<uint16_t>(r, 2), 1);  // elapsed keeps its low 16 bits
  EXPECT_EQ(read_at<uint32_t>(r, 4), 0x01020304u);
  EXPECT_EQ(read_at<float>(r, 8), 120.5f);
  EXPECT_EQ(read_at<float>(r, 12), -3.25f);
  EXPECT_EQ(read_at<float>(r, 16), 7000.0f);
  EXPECT_EQ(read_at<float>(r, 20), 4.75f);
  EXPECT_EQ(read_at<int32_t>(r, 24), -77);
  EXPECT_EQ(read_at<int16_t>(r, 28),
            static_cast<int16_t>(std::trunc(1.0 * lc::kRotYScale + lc::kRotYOffset)));
  EXPECT_EQ(read_at<uint16_t>(r, 30), 513);
}

TEST(PositionRecord, RotationWrapsIntoItsRangeBeforeQuantising) {
  RecordingLogger logger;
  const double lowest = std::trunc(lc::kRotYWrapLow * lc::kRotYScale + lc::kRotYOffset);
  const double highest = lc::kRotYWrapHigh * lc::kRotYScale + lc::kRotYOffset;
  const auto r0 = static_cast<float>(lc::kRotYWrapLow);
  const auto r1 = static_cast<float>(lc::kRotYWrapHigh);
  struct Case {
    float rot_y;
    double expected;  // the angle it stands for after wrapping
  };
  // The upper end is not part of the range: the float just below it stays as it is, while r1
  // itself drops by a full turn.
  const float below_r1 = std::nextafter(r1, 0.0f);
  for (const Case& c :
       {Case{r0, r0 + 0.0}, Case{below_r1, below_r1 + 0.0}, Case{r1, r1 - lc::kRotYFullTurn},
        Case{static_cast<float>(lc::kRotYWrapLow - lc::kRotYFullTurn) + 0.5f,
             lc::kRotYWrapLow + 0.5},
        Case{1e30f, std::nan("")}, Case{-1e30f, std::nan("")}, Case{0.25f, 0.25},
        Case{-2.0f, -2.0}}) {
    SCOPED_TRACE(c.rot_y);
    const int16_t q = quantise_rot_y(c.rot_y);
    // Holds for 1e30f too, where a float is too coarse for an angle to be expected; only the range
    // is checked there.
    EXPECT_GE(q, lowest);
    EXPECT_LT(q, highest);
    if (!std::isnan(c.expected)) {
      // Wrapped in double, the float's own value may sit a quantum off.
      EXPECT_NEAR(q, c.expected * lc::kRotYScale + lc::kRotYOffset, 1.5);
    }
  }
  EXPECT_TRUE(logger.take().empty());
}

TEST(PositionRecord, NonFiniteValuesPackAsZeroWithAWarning) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    RecordingLogger logger;
    // Five of the entries that get packed are bad, one warning each, and the record is still made.
    const std::vector<float> info{bad, bad, bad, 0.0f, bad, 0.0f, bad, 0.0f, 0.0f};
    PositionRecord r;
    ASSERT_TRUE(pack_position_record(info, 1, 0, 0, 0, r));
    for (size_t offset : {8, 12, 16, 20}) EXPECT_EQ(read_at<float>(r, offset), 0.0f);
    // A rotation of zero is stored as the offset alone, not as 0.
    EXPECT_EQ(read_at<int16_t>(r, 28), static_cast<int16_t>(lc::kRotYOffset));
    const auto calls = logger.take();
    EXPECT_EQ(calls.size(), 5u);
    for (const auto& call : calls) {
      EXPECT_EQ(call.module, "Connection Manager");
      EXPECT_EQ(call.level, Logger::WARNING);
    }
  }
}

TEST(PositionRecord, AShortArrayIsNotPacked) {
  PositionRecord r;
  r.fill(0xAB);
  // Six entries end before index 6, the speed. The refusal leaves the caller's record untouched.
  EXPECT_FALSE(pack_position_record({1, 2, 3, 4, 5, 6}, 1, 0, 0, 0, r));
  for (uint8_t b : r) EXPECT_EQ(b, 0xAB);
}

}  // namespace
