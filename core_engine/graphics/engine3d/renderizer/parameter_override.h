#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// One shader parameter value a drawable sets for its own draw only.
class ParameterOverride : public IManagedObject {
 public:
  enum Kind : uint8_t { FLOAT = 0, VECTOR = 1, MATRIX_FLAG = 2, INT = 4, TEXTURE = 5 };

  uint8_t kind = FLOAT;
  int32_t parameter_index = -1;
  // Holds array values.
  CountedPtr<IManagedObject> source;
  float float_value = 0.0f;
  float vector_value[4] = {0, 0, 0, 0};
  int32_t int_value = 0;
  uint8_t flag = 0;
  CountedPtr<TextureHandle> texture;
  uint8_t count = 0;
};
