#pragma once

#include <array>
#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

// Fixed rendering parameters that scene nodes, sky objects and effects hand
// to the renderer with a draw. Counted, and also copied by value into other
// states: every copy shares the shared object and starts its copy counter
// at 0. Holds a Matrix4D, so heap states sit on a 16-byte boundary.
class MaterialState : public IManagedObject {
 public:
  MaterialState();
  MaterialState(const MaterialState& other);
  MaterialState& operator=(const MaterialState& other) {
    assign(other);
    return *this;
  }
  ~MaterialState() override = default;

  // Every field but copy_counter, which becomes 0; the shared object is
  // referenced anew and the old one released.
  void assign(const MaterialState& other);

  Matrix4D texture_matrix;
  std::array<bool, 7> switches = {false, true, true, true, true, true, false};
  // The draw's sort priority.
  uint32_t render_value = 0;
  bool transparent = false;
  bool flag_after_transparent = false;
  bool color_enabled = false;
  bool alpha_enabled = false;
  RGBA_Color color;
  // The opacity that alpha_enabled applies.
  uint8_t alpha = 0;
  bool texture_matrix_enabled = false;
  uint32_t texture_matrix_stage = 0;
  bool secondary_color_enabled = false;
  RGBA_Color secondary_color{255, 255, 255, 255};
  bool last_switch = true;
  uint32_t copy_counter = 0;
  std::array<bool, 2> tail_flags = {false, false};
  CountedPtr<ITSManagedObject> shared_object;
};
