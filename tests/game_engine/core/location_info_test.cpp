/*
 * Writes location blocks byte by byte, has walk_location_block decode them and compares every
 * LocationInfo it hands out with a hand-written expectation. cases() pairs each block with the
 * records it must yield, and one test runs them all under a fresh recording logger, which also
 * shows whether the walk warned. Raw floats are compared bit for bit, packed ones within one step
 * of their bit width. A second test builds LocationInfo directly, without the walker, to pin what
 * short, null or unknown input reads as.
 */
#include "game_engine/core/location_info.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/bit_packing/bit_stream.h"
#include "game_engine/core/location_block.h"
#include "game_engine/core/location_constants.h"
#include "tests/support/recording_logger.h"

namespace {

namespace lc = location_constants;

// A server block written byte by byte, the packed fields through the
// bit writer the server side uses.
struct Block {
  std::vector<uint8_t> bytes;

  Block& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Low byte first: 300 is 0x012C and goes out as 2C 01.
  Block& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  // The bit pattern is copied, not the value converted, so a denormal or a negative zero reaches
  // the block unchanged. The bytes go out low byte first whatever the host's own order.
  Block& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  // x 17, y 14, z 17, rot_y 16, speed 16: ten bytes.
  Block& full(float x, float y, float z, float rot_y, float speed) {
    // The widths add up to 17 + 14 + 17 + 16 + 16 = 80 bits, which fills the ten bytes exactly.
    // Changing a width means changing this size, the sizes in the wants and the tolerances in
    // full_want.
    uint8_t field[10] = {};
    BitStream bits(1, field, sizeof field);
    bits.write_float(17, x, 0.0f, lc::kPositionXZRange);
    bits.write_float(14, y, 0.0f, lc::kPositionYRange);
    bits.write_float(17, z, 0.0f, lc::kPositionXZRange);
    bits.write_float(16, rot_y, 0.0f, lc::kRotYRange);
    bits.write_float(16, speed, 0.0f, lc::kSpeedRange);
    bits.flush();
    bytes.insert(bytes.end(), field, field + sizeof field);
    return *this;
  }
  // rot_y 15, x 17, y 15, z 17: eight bytes.
  Block& rot_pos(float rot_y, float x, float y, float z) {
    // 15 + 17 + 15 + 17 = 64 bits, again without padding. The rotation comes first here and y has
    // 15 bits, not the 14 of full().
    uint8_t field[8] = {};
    BitStream bits(1, field, sizeof field);
    bits.write_float(15, rot_y, 0.0f, lc::kRotYRange);
    bits.write_float(17, x, 0.0f, lc::kPositionXZRange);
    bits.write_float(15, y, 0.0f, lc::kPositionYRange);
    bits.write_float(17, z, 0.0f, lc::kPositionXZRange);
    bits.flush();
    bytes.insert(bytes.end(), field, field + sizeof field);
    return *this;
  }
};

// The distance between two neighbouring values of a packed field: 14 bits give 16383 steps across
// the range. Used as a tolerance, it lets a decoded value be off by up to one whole step. bits
// must stay below 32 for the shift.
float quantum(float range, int bits) {
  return range / static_cast<float>((1u << bits) - 1);
}

// What one decoded record must read as. size counts the body without the kind byte: 13 for a full
// update is ten packed bytes, two of doid and one of flags.
struct Want {
  int32_t kind;
  uint32_t size;
  uint16_t doid;
  Vector3D position;
  float rot_y, speed;
  uint8_t flags;
  uint16_t timestamp;
  // Allowed error of x/z, y, rot_y, speed; 0 asks for the exact bits.
  float tol_xz = 0, tol_y = 0, tol_rot = 0, tol_speed = 0;
};

struct Case {
  std::string name;
  std::vector<uint8_t> block;
  std::vector<Want> records;
};

// The packed records and their wants share these values, so a change here moves both sides
// together.
constexpr float kX = 1234.5f, kY = 100.25f, kZ = 4000.75f, kRot = 1.5f, kSpeed = 5.5f;

Want full_want(int32_t kind, uint32_t size, uint16_t doid, uint8_t flags, uint16_t ts) {
  return {kind,
          size,
          doid,
          {kX, kY, kZ},
          kRot,
          kSpeed,
          flags,
          ts,
          quantum(lc::kPositionXZRange, 17),
          quantum(lc::kPositionYRange, 14),
          quantum(lc::kRotYRange, 16),
          quantum(lc::kSpeedRange, 16)};
}
// This layout carries no speed, so speed must be exactly 0.0f; its zero tolerance makes
// expect_float compare the bits. y and the rotation get the step of 15 bits.
Want rot_pos_want(int32_t kind, uint32_t size, uint16_t doid, uint8_t flags, uint16_t ts) {
  return {kind,
          size,
          doid,
          {kX, kY, kZ},
          kRot,
          0.0f,
          flags,
          ts,
          quantum(lc::kPositionXZRange, 17),
          quantum(lc::kPositionYRange, 15),
          quantum(lc::kRotYRange, 15),
          0.0f};
}

std::vector<Case> cases() {
  std::vector<Case> out;
  // A stopped record is three bytes, the kind and the doid, so the second one starts at offset 3.
  // With no position in the body, the default one is expected.
  out.push_back({"stopped then end",
                 Block().u8(4).u16(7).u8(0).u8(4).u16(8).bytes,
                 {{LI_STOPPED, 2, 7, lc::kDefaultPosition, 0, 0, 0, 0}}});
  // 14 bytes for the kind 2 record, 12 for the kind 3 one: the stopped
  // record after them starts at offset 26.
  out.push_back({"full then rot_pos",
                 Block()
                     .u8(2)
                     .full(kX, kY, kZ, kRot, kSpeed)
                     .u16(300)
                     .u8(0x21)
                     .u8(3)
                     .rot_pos(kRot, kX, kY, kZ)
                     .u16(301)
                     .u8(0x42)
                     .u8(4)
                     .u16(302)
                     .bytes,
                 {full_want(LI_FULL_UPDATE, 13, 300, 0x21, 0),
                  rot_pos_want(LI_ROT_POS_UPDATE, 11, 301, 0x42, 0),
                  {LI_STOPPED, 2, 302, lc::kDefaultPosition, 0, 0, 0, 0}}});
  // Negative, fractional, denormal and negative zero values, all expected back with exactly these
  // bits.
  const float raw[] = {-0.75f, -12345.678f, 1.0e-40f /* denormal */, 65535.5f, -0.0f};
  // An unpacked body holds rot_y, x, y, z and speed in that order. Kind 5 gets the same floats
  // reversed, so raw[4] is its rotation and raw[0] its speed, and a swapped field shows. Each
  // timed kind is two bytes longer than its untimed form, 25 against 23 for the unpacked one, with
  // the timestamp last. Kind 8 has no flags byte, hence size 4.
  out.push_back(
      {"unpacked and timed kinds",
       Block()
           .u8(1)
           .f32(raw[0])
           .f32(raw[1])
           .f32(raw[2])
           .f32(raw[3])
           .f32(raw[4])
           .u16(65535)
           .u8(0xFF)
           .u8(5)
           .f32(raw[4])
           .f32(raw[3])
           .f32(raw[2])
           .f32(raw[1])
           .f32(raw[0])
           .u16(11)
           .u8(1)
           .u16(5005)
           .u8(6)
           .full(kX, kY, kZ, kRot, kSpeed)
           .u16(12)
           .u8(2)
           .u16(6006)
           .u8(7)
           .rot_pos(kRot, kX, kY, kZ)
           .u16(13)
           .u8(3)
           .u16(7007)
           .u8(8)
           .u16(14)
           .u16(8008)
           .u8(9)
           .full(kX, kY, kZ, kRot, kSpeed)
           .u16(15)
           .u8(4)
           .u16(9009)
           .bytes,
       {{LI_UNPACKED_UPDATE, 23, 65535, {raw[1], raw[2], raw[3]}, raw[0], raw[4], 0xFF, 0},
        {LI_UNPACKED_UPDATE_TIMED, 25, 11, {raw[3], raw[2], raw[1]}, raw[4], raw[0], 1, 5005},
        full_want(LI_FULL_UPDATE_TIMED, 15, 12, 2, 6006),
        rot_pos_want(LI_ROT_POS_UPDATE_TIMED, 13, 13, 3, 7007),
        {LI_STOPPED_TIMED, 4, 14, lc::kDefaultPosition, 0, 0, 0, 8008},
        full_want(LI_FORCED_UPDATE_TIMED, 15, 15, 4, 9009)}});
  // Without a known size for kind 12 there is no telling where the next record starts, so the
  // well-formed stopped record with doid 23 behind it is not reported. This end is silent: the
  // test expects no log line for it.
  out.push_back({"unknown kind ends the block",
                 Block().u8(4).u16(21).u8(12).u16(22).u8(4).u16(23).bytes,
                 {{LI_STOPPED, 2, 21, lc::kDefaultPosition, 0, 0, 0, 0}}});
  // The kind 6 record needs 15 body bytes; the block ends after 5 of them.
  out.push_back({"cut record dropped",
                 Block().u8(8).u16(31).u16(3100).u8(6).u8(1).u8(2).u8(3).u8(4).u8(5).bytes,
                 {{LI_STOPPED_TIMED, 4, 31, lc::kDefaultPosition, 0, 0, 0, 3100}}});
  return out;
}

// A plain float comparison would take -0.0f and 0.0f as equal, so a zero tolerance compares the
// bit patterns instead.
void expect_float(float got, float want, float tolerance, const char* what) {
  if (tolerance == 0.0f) {
    uint32_t a, b;
    std::memcpy(&a, &got, 4);
    std::memcpy(&b, &want, 4);
    EXPECT_EQ(a, b) << what << " " << got << " vs " << want;
  } else {
    EXPECT_NEAR(got, want, tolerance) << what;
  }
}

TEST(LocationBlock, BlocksDecodeRecordByRecord) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // One logger for each case, in place before the walk, so a warning counts only against the
    // block that caused it.
    RecordingLogger logger;
    // A heap block of exactly the block's size, so a read past it shows.
    std::vector<uint8_t> block(c.block);
    std::vector<LocationInfo> got;
    const size_t n = walk_location_block(block.data(), block.size(),
                                         [&](const LocationInfo& info) { got.push_back(info); });
    // The walker returns the number of records it handed to the callback, so a dropped record is
    // not counted.
    EXPECT_EQ(n, got.size());
    // Fatal on a mismatch, because the loop below indexes c.records by the position in got.
    ASSERT_EQ(got.size(), c.records.size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      const LocationInfo& g = got[k];
      const Want& w = c.records[k];
      EXPECT_EQ(g.kind(), w.kind);
      EXPECT_EQ(g.size(), w.size);
      EXPECT_EQ(g.doid(), w.doid);
      expect_float(g.position().x, w.position.x, w.tol_xz, "x");
      expect_float(g.position().y, w.position.y, w.tol_y, "y");
      expect_float(g.position().z, w.position.z, w.tol_xz, "z");
      expect_float(g.rot_y(), w.rot_y, w.tol_rot, "rot_y");
      expect_float(g.speed(), w.speed, w.tol_speed, "speed");
      EXPECT_EQ(g.flags(), w.flags);
      EXPECT_EQ(g.timestamp(), w.timestamp);
    }
    const auto calls = logger.take();
    // Only the cut record is worth a warning, and it has to name the kind. The case is picked by
    // its name, so renaming it in cases() means renaming it here.
    if (c.name == "cut record dropped") {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].level, Logger::WARNING);
      EXPECT_NE(calls[0].message.find("kind 6"), std::string::npos);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

// Built directly from fewer bytes than its kind needs, a record reads the
// missing bytes as zero rather than past what it was given.
TEST(LocationBlock, ARecordBuiltFromTooFewBytesReadsZeros) {
  // Three of the four body bytes: 07 00 gives doid 7, and 34 is the timestamp's low byte. The
  // missing high byte counts as zero, so the timestamp is 0x0034.
  const std::vector<uint8_t> body{0x07, 0x00, 0x34};
  const LocationInfo info(LI_STOPPED_TIMED, body.data(), body.size());
  EXPECT_EQ(info.doid(), 7);
  EXPECT_EQ(info.timestamp(), 0x34);
  // A null pointer counts as no bytes even with a length of 100. The size still comes from the
  // kind, not from what was given.
  const LocationInfo none(LI_UNPACKED_UPDATE, nullptr, 100);
  EXPECT_EQ(none.doid(), 0);
  EXPECT_EQ(none.size(), 23u);
  // Values outside the kinds 1 to 9 have size 0 and read nothing: the doid is 0 although the body
  // starts with a 7.
  for (int32_t kind : {0, 10, 12, 255, -1}) {
    const LocationInfo other(kind, body.data(), body.size());
    EXPECT_EQ(other.size(), 0u) << kind;
    EXPECT_TRUE(other.position().cmp(lc::kDefaultPosition)) << kind;
    EXPECT_EQ(other.doid(), 0) << kind;
  }
}

}  // namespace
