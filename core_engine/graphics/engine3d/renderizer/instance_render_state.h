#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/instancing_buffer.h"
#include "core_engine/graphics/engine3d/renderizer/light_index_list.h"
#include "core_engine/graphics/engine3d/renderizer/parameter_override.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class MaterialState;

// What the back end reads to draw one drawable; filled anew for each draw.
class alignas(16) InstanceRenderState : public IManagedObject {
 public:
  // Texture stages a state may carry a matrix for.
  static constexpr uint32_t kTextureStages = 16;

  InstanceRenderState();

  // A copy for a drawable that must draw with its own state: every field
  // copied, the parameter overrides and the instancing buffer shared.
  CountedPtr<InstanceRenderState> clone();
  using IManagedObject::clone;

  // Nothing for null.
  void apply_material_state(const MaterialState* state);

  Matrix4D world_matrix;
  Vector4D color{1, 1, 1, 1};
  uint32_t priority = 0;

  // Fields of the back end.
  Vector4D material_light_color{0, 0, 0, 0};
  Vector4D material_light_secondary_color{0, 0, 0, 0};
  uint8_t material_light_enabled = 0;
  int32_t technique_variant = 0;
  int32_t last_technique = 0;
  int32_t stored_technique = 0;
  std::string technique_name;
  // Twelve four-float colours owned by the game object, or none.
  const float* painting_colors = nullptr;
  // Consumed front first.
  std::deque<CountedPtr<ParameterOverride>> parameter_overrides;
  int32_t texture_stage = -1;

  CountedPtr<InstancingBuffer> instancing_buffer;
  uint32_t instancing_value = 0;
  uint32_t instancing_offset = 0;
  uint32_t instancing_count = 0;
  uint32_t instancing_first = 0;
  uint32_t instancing_bytes = 0;
  uint8_t instancing_dirty = 0;
  uint8_t instanced = 0;
  uint8_t transparent = 0;
  uint8_t transparent_requested = 0;
  uint16_t instance_count = 0;
  LightIndexList light_indices;
  std::vector<Matrix4D> texture_matrices;
  Vector4D secondary_color{1, 1, 1, 1};
  uint8_t secondary_color_enabled = 0;
};
