/*
 * Builds and checks the 32-byte record that carries the player's position to the server.
 * pack_position_record writes each field at its fixed offset, after replacing non-finite floats
 * and quantising the rotation, and computes the checksum last because it covers everything behind
 * its own two bytes. The validity check repeats the same sum over a given record.
 */
#include "game_engine/core/position_record.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/location_constants.h"

namespace {
const char* const kModule = "Connection Manager";
const char* const kSource = "game_engine/core/position_record";

// Shifts rather than a memory copy, so the bytes come out little-endian on any host.
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_f32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u32(p, bits);
}

int16_t checksum_of(const uint8_t* record) {
  uint16_t sum = 0;
  for (size_t i = 2; i < std::tuple_size_v<PositionRecord>; ++i) {
    // Each byte counts as signed and the sum wraps at 16 bits: 0x01 and 0xFF add 1 and -1 and give
    // 0, where unsigned bytes would give 256.
    sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(static_cast<int8_t>(record[i])));
  }
  return static_cast<int16_t>(sum);
}

float finite_or_zero(float value, const char* name) {
  if (std::isfinite(value)) return value;
  log_message(std::string("Player position has a non-finite ") + name + ": sent as 0", kModule,
              Logger::WARNING, kSource, __LINE__);
  return 0.0f;
}
}  // namespace

int16_t quantise_rot_y(float rot_y) {
  namespace lc = location_constants;
  double r = finite_or_zero(rot_y, "rot_y");
  if (r < lc::kRotYWrapLow || r >= lc::kRotYWrapHigh) {
    // One step for any distance, where adding turns one by one could run
    // for ages on a large value.
    r = std::fmod(r - lc::kRotYWrapLow, lc::kRotYFullTurn);
    // fmod keeps the sign of its dividend, so a rotation below the range leaves a negative
    // remainder.
    if (r < 0.0) r += lc::kRotYFullTurn;
    r += lc::kRotYWrapLow;
    // Rounding in the additions above can land exactly on the upper bound, which is outside the
    // range; the next line catches a result just under the lower one.
    if (r >= lc::kRotYWrapHigh) r -= lc::kRotYFullTurn;
    if (r < lc::kRotYWrapLow) r = lc::kRotYWrapLow;
  }
  const double q = std::trunc(r * lc::kRotYScale + lc::kRotYOffset);
  // Clamped while still a double, since converting a value that int16_t can't hold is undefined.
  if (q < -32768.0) return -32768;
  if (q > 32767.0) return 32767;
  return static_cast<int16_t>(q);
}

bool pack_position_record(const std::vector<float>& location_info, uint32_t counter,
                          int32_t elapsed, int32_t sequence, int32_t flags,
                          PositionRecord& record) {
  if (location_info.size() < kLocationInfoMinSize) return false;
  record.fill(0);
  put_u16(record.data() + 2, static_cast<uint16_t>(elapsed));
  put_u32(record.data() + 4, counter);
  put_f32(record.data() + 8, finite_or_zero(location_info[kLocationInfoX], "x"));
  put_f32(record.data() + 12, finite_or_zero(location_info[kLocationInfoY], "y"));
  put_f32(record.data() + 16, finite_or_zero(location_info[kLocationInfoZ], "z"));
  put_f32(record.data() + 20, finite_or_zero(location_info[kLocationInfoSpeed], "speed"));
  put_u32(record.data() + 24, static_cast<uint32_t>(flags));
  put_u16(record.data() + 28,
          static_cast<uint16_t>(quantise_rot_y(location_info[kLocationInfoRotY])));
  put_u16(record.data() + 30, static_cast<uint16_t>(sequence));
  position_record_checksum(record);
  return true;
}

int16_t position_record_checksum(PositionRecord& record) {
  const int16_t sum = checksum_of(record.data());
  put_u16(record.data(), static_cast<uint16_t>(sum));
  return sum;
}

bool position_record_checksum_valid(const uint8_t* record, size_t size) {
  if (record == nullptr || size != std::tuple_size_v<PositionRecord>) return false;
  const uint16_t stored = static_cast<uint16_t>(record[0] | (record[1] << 8));
  return static_cast<int16_t>(stored) == checksum_of(record);
}
