/*
 * Keeps a light's flags and clip planes in step with its setters and converts the light to and
 * from its saved blob. The world-space planes are derived data: set_position and set_transform
 * rebuild them from the local normals and offsets. The blob carries a version but no field tags,
 * so readers must take the values in exactly the order they were written. Loading does not touch
 * the derived planes; call set_position, set_transform or update_clip_plane afterwards to bring
 * them up to date.
 */
#include "core_engine/graphics/engine3d/types/light.h"

#include <cstdlib>
#include <cstring>

#include "core_engine/graphics/engine3d/types/light_constants.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kLightDataKey = "light_data";

// Flags are packed integers in versions 2 and 3; version 1 needs read_byte_flag instead.
void write_flag(DynamicBuffer& out, bool on) {
  out.write_packed_uint(on ? 1 : 0);
}
bool read_flag(DynamicBuffer& in) {
  return in.read_packed_uint() != 0;
}
void write_vector(DynamicBuffer& out, const Vector3D& v) {
  out.write_float(v.x);
  out.write_float(v.y);
  out.write_float(v.z);
}
// One statement per float: as arguments of a single call the reads would have no fixed order.
Vector3D read_vector(DynamicBuffer& in) {
  Vector3D v;
  v.x = in.read_float();
  v.y = in.read_float();
  v.z = in.read_float();
  return v;
}
Float4 read_float4(DynamicBuffer& in) {
  Float4 c;
  c.r = in.read_float();
  c.g = in.read_float();
  c.b = in.read_float();
  c.a = in.read_float();
  return c;
}
// Version-1 flags are single raw bytes.
bool read_byte_flag(DynamicBuffer& in) {
  return *in.read_bytes(1) != 0;
}

}  // namespace

// Draws the flickering offset from std::rand, so each new light advances the program's shared
// random sequence.
Light::Light()
    : spot_angle(LIGHT_DEFAULT_SPOT_ANGLE),
      spot_direction(LIGHT_DEFAULT_SPOT_DIRECTION),
      range_start(LIGHT_DEFAULT_RANGE_START),
      range_end(LIGHT_DEFAULT_RANGE_END),
      flickering_speed(LIGHT_DEFAULT_FLICKERING_SPEED),
      flickering_offset(static_cast<float>(std::rand()) / (static_cast<float>(RAND_MAX) + 1.0f) *
                        LIGHT_FLICKERING_OFFSET_SCALE) {
  for (int i = 0; i < PLANE_COUNT; ++i) plane_normals[i] = LIGHT_DEFAULT_PLANE_NORMALS[i];
}

// A SPOT light set to POINT keeps spot true until set_spot(false) is called.
void Light::set_type(int32_t t) {
  type = t;
  if (t == POINT) {
    positional = true;
  } else if (t == DIRECTIONAL) {
    positional = false;
    spot = false;
  } else if (t == SPOT) {
    positional = true;
    spot = true;
  }
}

// Leaves type alone, so type and the two flags can disagree.
void Light::set_spot(bool on) {
  spot = on;
  if (on) positional = true;
}

// Range, intensity, flickering, position, direction and planes stay as they are. The second and
// third colours become white, while a newly built light has them black.
void Light::reset() {
  first_color = LIGHT_RESET_FIRST_COLOR;
  second_color = LIGHT_RESET_SECOND_COLOR;
  third_color = LIGHT_RESET_THIRD_COLOR;
  positional = false;
  spot = false;
  spot_angle = LIGHT_DEFAULT_SPOT_ANGLE;
  spot_exponent = 0.0f;
  spot_direction = LIGHT_DEFAULT_SPOT_DIRECTION;
  type = DIRECTIONAL;
}

// The default 45 degrees gives 45 * 0.5 * pi / 180, about 0.393.
float Light::get_spot_angle() const {
  return spot_angle * LIGHT_SPOT_ANGLE_FACTOR_A * LIGHT_SPOT_ANGLE_FACTOR_B;
}

float Light::get_positional_influence_radius() const {
  if (!positional) {
    log_message("get_positional_influence_radius called but light isn't positional\n", "Light",
                Logger::WARNING, __FILE__, __LINE__);
  }
  return range_end;
}

void Light::set_position(const Vector3D& point) {
  position = point;
  update_clip_plane(-1);
}

// Handles disabled planes too, unlike set_transform. An index outside 0 to 5, other than -1, is
// ignored.
void Light::update_clip_plane(int index) {
  if (index == -1) {
    for (int i = 0; i < PLANE_COUNT; ++i) update_clip_plane(i);
    return;
  }
  if (index < 0 || index >= PLANE_COUNT) return;
  // Only the position is added, with no rotation: a light at (0, 5, 0) with the offset (0, 2, 0)
  // gets a plane through (0, 7, 0).
  planes[index].set(position + plane_offsets[index], plane_normals[index]);
  planes[index].normalize();
}

void Light::set_transform(const Matrix4D& m) {
  position = m.get_translation();
  direction = m.transform_normal({0.0f, 0.0f, 1.0f});
  for (int i = 0; i < PLANE_COUNT; ++i) {
    // A plane enabled later still has its old world-space values until the next set_transform or
    // update_clip_plane.
    if (!plane_enabled[i]) continue;
    const Vector3D point = m.transform_and_project(plane_offsets[i]);
    planes[i].set(point, m.transform_normal(plane_normals[i]));
    planes[i].normalize();
  }
}

// The order of the writes is the format: read_common_fields mirrors everything from type to
// spot_exponent, and the loop adds the plane data of version 3. First and third colour, position,
// direction, spot direction and flickering offset are not written, so a light that loads this blob
// keeps its own.
DynamicDataStruct Light::write_light_data() const {
  DynamicBuffer out;
  out.reserve(LIGHT_DATA_GROWTH);
  out.write_packed_uint(LIGHT_DATA_VERSION);
  out.write_int32(type);
  out.write_float(range_start);
  out.write_float(range_end);
  out.write_float(second_color.r);
  out.write_float(second_color.g);
  out.write_float(second_color.b);
  out.write_float(second_color.a);
  out.write_float(intensity);
  out.write_int32(flickering_texture);
  out.write_float(flickering_speed);
  write_flag(out, flickering);
  write_flag(out, second_flag);
  write_flag(out, positional);
  write_flag(out, spot);
  out.write_float(spot_angle);
  out.write_float(spot_exponent);
  for (int i = 0; i < PLANE_COUNT; ++i) {
    write_flag(out, plane_enabled[i]);
    write_vector(out, plane_normals[i]);
    write_vector(out, plane_offsets[i]);
  }
  DynamicDataStruct record;
  record.set_data_var(kLightDataKey, out.data, static_cast<int32_t>(out.size));
  return record;
}

// Sets type and the flags directly instead of through set_type, so a saved combination comes back
// exactly as it was.
void Light::read_common_fields(DynamicBuffer& in) {
  type = in.read_int32();
  range_start = in.read_float();
  range_end = in.read_float();
  second_color = read_float4(in);
  intensity = in.read_float();
  flickering_texture = in.read_int32();
  flickering_speed = in.read_float();
  flickering = read_flag(in);
  second_flag = read_flag(in);
  positional = read_flag(in);
  spot = read_flag(in);
  spot_angle = in.read_float();
  spot_exponent = in.read_float();
}

// Version 1 holds the whole record field by field, in declaration order,
// without the unsaved integer and the computed planes.
void Light::read_version_1(DynamicBuffer& in) {
  first_color = read_float4(in);
  second_color = read_float4(in);
  third_color = read_float4(in);
  intensity = in.read_float();
  type = in.read_int32();
  direction = read_vector(in);
  position = read_vector(in);
  positional = read_byte_flag(in);
  spot = read_byte_flag(in);
  spot_angle = in.read_float();
  spot_exponent = in.read_float();
  spot_direction = read_vector(in);
  range_start = in.read_float();
  range_end = in.read_float();
  flickering_speed = in.read_float();
  flickering_offset = in.read_float();
  flickering_texture = in.read_int32();
  flickering = read_byte_flag(in);
  second_flag = read_byte_flag(in);
  // Here each plane array is stored whole, one after the other; version 3 stores flag, normal and
  // offset plane by plane.
  for (Vector3D& n : plane_normals) n = read_vector(in);
  for (Vector3D& o : plane_offsets) o = read_vector(in);
  for (bool& e : plane_enabled) e = read_byte_flag(in);
}

void Light::read_light_data(const DynamicDataStruct& record) {
  if (!record.is_var(kLightDataKey) ||
      record.get_var_type(kLightDataKey) != DynamicDataStruct::T_DATA) {
    return;
  }
  int32_t size = 0;
  const void* block = record.get_data_var(kLightDataKey, size);
  // The sign is checked before the cast below, which would turn a negative size into a huge one.
  if (!block || size <= 0) return;
  DynamicBuffer in(block, static_cast<uint64_t>(size));
  const uint32_t version = in.read_packed_uint();
  if (version == 1) {
    read_version_1(in);
  } else if (version == 2 || version == 3) {
    read_common_fields(in);
    // Version 2 has no plane data, so the light keeps the plane settings it had.
    if (version == 3) {
      for (int i = 0; i < PLANE_COUNT; ++i) {
        plane_enabled[i] = read_flag(in);
        plane_normals[i] = read_vector(in);
        plane_offsets[i] = read_vector(in);
      }
    }
  }
}
