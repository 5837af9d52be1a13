#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// A map marker ("dob"), shared by the compass and the world map; the
// compass reads only some of its fields.
struct MapDob {
  enum Type : int32_t {
    TypeBox = 0,
    TypeColorBox = 1,
    TypeSimpleBox = 2,
    TypeArrow = 3,
    TypeAlertBox = 4,
    TypeIcon = 5,
  };

  // The type a script's text names: case-sensitive, TypeBox for any other.
  static int32_t type_from_text(const std::string& text);

  int32_t id = 0;
  RGBA_Color colour{255, 255, 255, 255};
  bool selected = false;
  int32_t group = 0;
  // -1 before any type is set.
  int32_t type = -1;
  int32_t type_param = -1;
  int32_t texture = -1;
  int32_t icon = -1;
  int32_t size = 30;
  Vector3D position;
  Vector3D previous_position;
  float rotation = 0.0f;
  float previous_rotation = 0.0f;
  int32_t step = 0;
  int32_t steps = 0;
  std::string text;
  RGBA_Color text_colour{0, 0, 0, 0};
  uint32_t text_mask = 0xFFFF;
  std::string header;
  RGBA_Color header_colour{0, 0, 0, 0};
  uint32_t header_mask = 0xFFFFFFFFu;
  int32_t progress = -1;
  uint32_t progress_mask = 0xFFFFFFFFu;
  RGBA_Color progress_colour{255, 255, 255, 255};
  DynamicDataStruct tooltip;
  int32_t generation = 0;
  bool show_arrow = true;
};
