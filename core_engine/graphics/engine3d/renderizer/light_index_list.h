#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The short list of lights (by index) that reach a drawable.
class LightIndexList {
 public:
  static constexpr size_t kCapacity = 12;

  LightIndexList() { indices.reserve(kCapacity); }

  // Ignored once 12 are held.
  void add(uint32_t index);
  void reset();

  uint32_t value = 0;
  std::vector<uint32_t> indices;
  uint32_t extra_value = 0;
};
