#pragma once

#include <cstdint>
#include <string>

#include "core_engine/math/vector4d.h"

namespace Effect {

// The parameters of a trail effect, one per name in the trail library and
// copied by every trail. Times are milliseconds, distances world units.
struct TrailFXDescriptor {
  // The ring holds 2 x max_step_count vertices that 16-bit indices reach,
  // and the index buffer needs at least one quad.
  static constexpr int32_t kMinStepCount = 2;
  static constexpr int32_t kMaxStepCount = 32768;

  // Bounds max_step_count to [kMinStepCount, kMaxStepCount].
  void clamp_counts();

  std::string name;
  // Finished once the effect's time exceeds a positive duration.
  float duration = -1.0f;
  // Texture coordinate along the ribbon per millisecond.
  float uv_speed = 0.001f;
  int32_t texture_resource_id = 69868;
  // Red, green, blue, alpha in 0..1.
  Vector4D color{1.0f, 1.0f, 1.0f, 1.0f};
  // Along the reference point's local x axis, on its negative side.
  float emit_distance_far = 1.0f;
  float emit_distance_near = 0.0f;
  // The curve mode's resampling interval.
  float step_time = 30.0f;
  // Vertices fade out from this age over blend_time_range.
  float blend_time_start = 100.0f;
  float blend_time_range = 400.0f;
  int32_t max_step_count = 128;
  // Stored and saved; the effect uses 2 x max_step_count.
  int32_t max_vertex_count = 256;
  bool reset_uv_on_event_show = false;
};

}  // namespace Effect
