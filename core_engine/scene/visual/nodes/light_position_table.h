#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/math/vector3d.h"

namespace Scene {

// The world positions of the lights registered in one frame: an
// open-addressing set with a fixed number of slots, emptied in constant time
// by a generation stamp, so a frame neither scans nor allocates. Keys compare
// as floats (+0 and -0 are one position; a NaN position matches nothing).
class LightPositionTable {
 public:
  // Room for `capacity` positions; the slot count is the next power of two
  // of at least twice that, so probing always meets a free slot.
  explicit LightPositionTable(uint32_t capacity);

  void clear();
  // False when an equal position is already held, or the table is full.
  bool insert(const Vector3D& position);
  bool contains(const Vector3D& position) const;
  uint32_t size() const { return count_; }

 private:
  struct Slot {
    Vector3D position;
    uint32_t generation = 0;
  };

  uint32_t home(const Vector3D& position) const;

  std::vector<Slot> slots_;
  uint32_t mask_ = 0;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  uint32_t generation_ = 1;
};

}  // namespace Scene
