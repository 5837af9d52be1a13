/*
 * Turns the raw body of a server position record into rotation, position, speed, doid and flags.
 * The constructor copies the body into a zeroed buffer of fixed size, and decode() picks the
 * layout from the kind: plain little-endian floats, bit-packed fields, or just a doid. Packed
 * fields are read from the front of the body, the whole bytes behind them at fixed offsets. Fields
 * that a kind doesn't carry keep their defaults.
 */
#include "game_engine/core/location_info.h"

#include <algorithm>
#include <cstring>

#include "core_engine/misc/bit_packing/bit_stream.h"
#include "game_engine/core/location_constants.h"

namespace {
// Indexed by kind. No entry may exceed kMaxBodySize, or the constructor's copy would overrun
// body_.
constexpr uint32_t kBodySizes[] = {0, 23, 13, 11, 2, 25, 15, 13, 4, 15};
// 17 + 14 + 17 + 16 + 16 = 80 bits, so doid follows at byte 10.
constexpr uint32_t kFullFieldBytes = 10;
constexpr uint32_t kRotPosFieldBytes = 8;
}  // namespace

uint32_t LocationInfo::size_of_kind(int32_t kind) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kBodySizes))) return 0;
  return kBodySizes[kind];
}

LocationInfo::LocationInfo(int32_t kind, const uint8_t* body, size_t available) : kind_(kind) {
  const size_t n = std::min<size_t>(size_of_kind(kind), body ? available : 0);
  if (n > 0) std::memcpy(body_, body, n);
  decode();
}

uint16_t LocationInfo::u16_at(uint32_t offset) const {
  return static_cast<uint16_t>(body_[offset] | (body_[offset + 1] << 8));
}

float LocationInfo::f32_at(uint32_t offset) const {
  const uint32_t bits = static_cast<uint32_t>(body_[offset]) |
                        (static_cast<uint32_t>(body_[offset + 1]) << 8) |
                        (static_cast<uint32_t>(body_[offset + 2]) << 16) |
                        (static_cast<uint32_t>(body_[offset + 3]) << 24);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void LocationInfo::decode() {
  position_ = location_constants::kDefaultPosition;
  switch (kind_) {
    case LI_UNPACKED_UPDATE:
    case LI_UNPACKED_UPDATE_TIMED:
      rot_y_ = f32_at(0);
      position_.set(f32_at(4), f32_at(8), f32_at(12));
      speed_ = f32_at(16);
      doid_ = u16_at(20);
      flags_ = body_[22];
      if (kind_ == LI_UNPACKED_UPDATE_TIMED) timestamp_ = u16_at(23);
      break;
    case LI_FULL_UPDATE:
    case LI_FULL_UPDATE_TIMED:
    case LI_FORCED_UPDATE_TIMED:
      decode_full(10, 12);
      // The forced kind shares the timed full layout, so only the plain full update lacks a
      // timestamp.
      if (kind_ != LI_FULL_UPDATE) timestamp_ = u16_at(13);
      break;
    case LI_ROT_POS_UPDATE:
    case LI_ROT_POS_UPDATE_TIMED:
      decode_rot_pos(8, 10);
      if (kind_ == LI_ROT_POS_UPDATE_TIMED) timestamp_ = u16_at(11);
      break;
    case LI_STOPPED:
    case LI_STOPPED_TIMED:
      doid_ = u16_at(0);
      if (kind_ == LI_STOPPED_TIMED) timestamp_ = u16_at(2);
      break;
    default:
      break;
  }
}

void LocationInfo::decode_full(uint32_t doid_at, uint32_t flags_at) {
  namespace lc = location_constants;
  BitStream bits(0, body_, kFullFieldBytes);
  // Separate statements fix the read order; as arguments of set() the three reads could run in any
  // order and mix up their bits.
  const float x = bits.read_float(17, 0.0f, lc::kPositionXZRange);
  const float y = bits.read_float(14, 0.0f, lc::kPositionYRange);
  const float z = bits.read_float(17, 0.0f, lc::kPositionXZRange);
  position_.set(x, y, z);
  rot_y_ = bits.read_float(16, 0.0f, lc::kRotYRange);
  speed_ = bits.read_float(16, 0.0f, lc::kSpeedRange);
  doid_ = u16_at(doid_at);
  flags_ = body_[flags_at];
}

void LocationInfo::decode_rot_pos(uint32_t doid_at, uint32_t flags_at) {
  namespace lc = location_constants;
  BitStream bits(0, body_, kRotPosFieldBytes);
  // Unlike in the full layout, rotation comes first, in 15 bits, and y takes 15 instead of 14. No
  // speed is carried, so it stays 0.
  rot_y_ = bits.read_float(15, 0.0f, lc::kRotYRange);
  const float x = bits.read_float(17, 0.0f, lc::kPositionXZRange);
  const float y = bits.read_float(15, 0.0f, lc::kPositionYRange);
  const float z = bits.read_float(17, 0.0f, lc::kPositionXZRange);
  position_.set(x, y, z);
  doid_ = u16_at(doid_at);
  flags_ = body_[flags_at];
}
