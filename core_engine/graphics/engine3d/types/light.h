#pragma once

#include <array>
#include <cstdint>

#include "core_engine/graphics/engine3d/types/float4.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/plane.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class DynamicBuffer;

// One light source: point, directional or spot, three colours, range,
// flickering, spot cone and up to six clipping planes bounding its
// influence. Map objects store lights as the "light_data" blob of a record.
class Light {
 public:
  enum Type : int32_t { POINT = 0, DIRECTIONAL = 1, SPOT = 2 };
  static constexpr int PLANE_COUNT = 6;

  Light();

  // Type 0 sets positional, 1 clears positional and spot, 2 sets both; any
  // other value changes no flag.
  void set_type(int32_t type);
  int32_t get_type() const { return type; }
  void set_flag(bool on) { positional = on; }
  // true sets spot and positional; false clears spot only.
  void set_spot(bool on);
  // Colours, positional, spot and the spot cone back to their defaults.
  void reset();

  void set_first_color(float r, float g, float b, float a) { first_color.set(r, g, b, a); }
  void set_second_color(float r, float g, float b, float a) { second_color.set(r, g, b, a); }
  void set_third_color(float r, float g, float b, float a) { third_color.set(r, g, b, a); }
  void set_first_color_rgba(const RGBA_Color& c) { first_color = Float4(c); }
  void set_second_color_rgba(const RGBA_Color& c) { second_color = Float4(c); }
  void set_third_color_rgba(const RGBA_Color& c) { third_color = Float4(c); }
  const Float4& get_first_color() const { return first_color; }
  const Float4& get_second_color() const { return second_color; }
  const Float4& get_third_color() const { return third_color; }

  void set_direction(float x, float y, float z) { direction = {x, y, z}; }
  void set_spot_angle(float degrees) { spot_angle = degrees; }
  void set_spot_exponent(float exponent) { spot_exponent = exponent; }
  void set_spot_direction(float x, float y, float z) { spot_direction = {x, y, z}; }
  float get_spot_exponent() const { return spot_exponent; }
  const Vector3D& get_spot_direction() const { return spot_direction; }
  // The stored angle in the renderer's unit (half angle, radians).
  float get_spot_angle() const;

  bool is_positional() const { return positional; }
  bool is_spot() const { return spot; }
  // The range end; a light that is not positional logs a warning first. A
  // caller that wants a scaled radius multiplies the result.
  float get_positional_influence_radius() const;

  // Stores the position and recomputes all six planes.
  void set_position(const Vector3D& point);
  // Position from the translation, direction from the third axis; the
  // enabled planes are recomputed in world space, the others kept.
  void set_transform(const Matrix4D& m);
  // Plane `index` from the local data; -1 recomputes all six.
  void update_clip_plane(int index);

  // A new record holding the blob (newest version) under "light_data".
  DynamicDataStruct write_light_data() const;
  // Reads versions 1 to 3; other versions and records without the blob
  // leave the light unchanged. A blob shorter than its version's fields
  // throws std::out_of_range("dynamic buffer out of range"); the fields read
  // before keep their new values.
  void read_light_data(const DynamicDataStruct& record);

  Float4 first_color{0.0f, 0.0f, 0.0f, 1.0f};
  Float4 second_color{0.0f, 0.0f, 0.0f, 1.0f};
  Float4 third_color{0.0f, 0.0f, 0.0f, 1.0f};
  float intensity = 1.0f;
  int32_t type = DIRECTIONAL;
  Vector3D direction{0.0f, 0.0f, 0.0f};
  Vector3D position{0.0f, 0.0f, 0.0f};
  bool positional = false;
  bool spot = false;
  // Degrees.
  float spot_angle;
  float spot_exponent = 0.0f;
  Vector3D spot_direction;
  float range_start;
  // The influence radius of a positional light.
  float range_end;
  float flickering_speed;
  float flickering_offset;
  // Not saved.
  int32_t user_value = 0;
  // Texture resource id, -1 for none.
  int32_t flickering_texture = -1;
  bool flickering = false;
  bool second_flag = true;
  std::array<Vector3D, PLANE_COUNT> plane_normals;
  // A point of each plane relative to the light.
  std::array<Vector3D, PLANE_COUNT> plane_offsets;
  std::array<Plane, PLANE_COUNT> planes;
  std::array<bool, PLANE_COUNT> plane_enabled = {};

 private:
  void read_common_fields(DynamicBuffer& in);
  void read_version_1(DynamicBuffer& in);
};
