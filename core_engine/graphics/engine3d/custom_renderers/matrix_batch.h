#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/managed_object.h"

// The matrices one instanced batch received this frame.
class MatrixBatch : public IManagedObject {
 public:
  explicit MatrixBatch(uint32_t batch_capacity) : capacity(batch_capacity) {}
  std::vector<Matrix4D> matrices;
  uint32_t capacity;
  uint32_t count = 0;
  uint32_t marker = 0xFFFFFFFFu;
  // Entered in the renderer's active batches this frame.
  uint8_t active = 0;
};
