#pragma once

#include <cstdint>
#include <vector>

// Height samples shared by the clones of a height map (no copy on write).
// Plain count: one thread.
class HeightMapSamples {
 public:
  // Row-major by z: the sample of column x and row z is at z * width + x.
  std::vector<uint16_t> heights;
  int32_t references = 1;

  // Drops one reference and frees the holder with the last one.
  static void release(HeightMapSamples* samples);
};
