#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/misc/basic_types/managed_object.h"

// Per-instance data of an instanced drawable.
class InstancingBuffer : public IManagedObject {
 public:
  std::vector<uint8_t> bytes;
  uint32_t capacity = 0;
};
