#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_engine/misc/basic_types/managed_object.h"

// A reference-counted byte block, shared by the holders of one snapshot.
class CountedByteArray : public IManagedObject {
 public:
  explicit CountedByteArray(size_t size) : bytes(size) {}

  std::vector<uint8_t> bytes;
};
