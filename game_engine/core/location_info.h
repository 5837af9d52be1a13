#pragma once

#include <cstddef>
#include <cstdint>

#include "core_engine/math/vector3d.h"

// Kinds of the server's position records: the first byte of each record.
enum LocationKind : int32_t {
  LI_NO_UPDATE = 0,
  LI_UNPACKED_UPDATE = 1,
  LI_FULL_UPDATE = 2,
  LI_ROT_POS_UPDATE = 3,
  LI_STOPPED = 4,
  LI_UNPACKED_UPDATE_TIMED = 5,
  LI_FULL_UPDATE_TIMED = 6,
  LI_ROT_POS_UPDATE_TIMED = 7,
  LI_STOPPED_TIMED = 8,
  LI_FORCED_UPDATE_TIMED = 9,
};

// One decoded position record of a server block: the body bytes after the
// kind byte, with the packed fields already turned into floats.
class LocationInfo {
 public:
  static constexpr size_t kMaxBodySize = 25;

  // Body size of a kind; 0 for kind 0 and unknown kinds, which end a block.
  static uint32_t size_of_kind(int32_t kind);

  // Copies min(size of kind, available) bytes of `body` (missing bytes read
  // as 0), then decodes.
  LocationInfo(int32_t kind, const uint8_t* body, size_t available);

  int32_t kind() const { return kind_; }
  uint32_t size() const { return size_of_kind(kind_); }
  uint16_t doid() const { return doid_; }
  float rot_y() const { return rot_y_; }
  const Vector3D& position() const { return position_; }
  float speed() const { return speed_; }
  uint8_t flags() const { return flags_; }
  uint16_t timestamp() const { return timestamp_; }
  const uint8_t* body() const { return body_; }

 private:
  void decode();
  void decode_full(uint32_t doid_at, uint32_t flags_at);
  void decode_rot_pos(uint32_t doid_at, uint32_t flags_at);
  uint16_t u16_at(uint32_t offset) const;
  float f32_at(uint32_t offset) const;

  int32_t kind_;
  uint8_t body_[kMaxBodySize] = {};
  float rot_y_ = 0.0f;
  Vector3D position_;
  float speed_ = 0.0f;
  uint8_t flags_ = 0;
  uint16_t doid_ = 0;
  uint16_t timestamp_ = 0;
};
