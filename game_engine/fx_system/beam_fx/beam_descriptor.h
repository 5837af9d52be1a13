#pragma once

#include <cstdint>
#include <string>

#include "core_engine/math/vector4d.h"

namespace Effect {

// The whole parameter set of a beam effect, held by value by every beam and
// every beam library entry. Beam times are in beam time units (seconds).
struct BeamDescriptor {
  // At most this many beams per effect.
  static constexpr uint32_t kMaxBeams = 8;
  // 16-bit indices address one effect's vertices from its first vertex, and
  // each effect reads a window of the renderer's noise stream: an effect
  // holds at most this many vertices.
  static constexpr uint32_t kMaxVertices = 65536;
  static constexpr uint32_t kVerticesPerStep = 4;

  // Clamps beam_count to kMaxBeams (an unsigned comparison: any larger
  // value, a negative one read as unsigned too, becomes 8), then step_count
  // so that the effect holds at most kMaxVertices vertices.
  void clamp_counts();
  // beam_count x 4 x step_count and beam_count x 12 x (step_count - 1).
  uint32_t vertex_count() const;
  uint32_t index_count() const;

  std::string name;
  uint32_t step_count = 128;
  uint32_t beam_count = 1;
  float duration = 2.0f;
  float weight = 1.0f;
  float parabola_height = 0.1f;
  float random_factor = 0.5f;
  float begin_random_factor = 0.0f;
  float end_random_factor = 0.0f;
  float source_random_position = 0.0f;
  float target_random_position = 0.0f;
  // Red, green, blue, alpha, each 0 to 1.
  Vector4D color{1.0f, 1.0f, 1.0f, 1.0f};
  float blend_in_time = 0.5f;
  float blend_out_time = 1.0f;
  int32_t primary_texture_resource_id = 69868;
  int32_t secondary_texture_resource_id = 70082;
  bool scale_uv_by_distance = false;
  bool tex_primary_clamp = true;
  float tex_primary_uv_tile_factor = 1.0f;
  float tex_primary_uv_speed = 0.0f;
  float tex_primary_uv_start_offset = 0.0f;
  bool use_secondary_texture = false;
  bool tex_secondary_clamp = true;
  float tex_secondary_uv_tile_factor = 1.0f;
  float tex_secondary_uv_speed = 0.0f;
  float tex_secondary_uv_start_offset = 0.0f;
  float source_texture_movement_factor = 0.0f;
  bool follow_source = false;
  bool follow_target = false;
  bool emit_event_after_time = false;
  float event_after_time = 0.0f;
  int32_t on_impact_launch_res_id = 53776;
};

}  // namespace Effect
