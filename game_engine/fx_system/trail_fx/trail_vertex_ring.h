#pragma once

#include <cstdint>
#include <vector>

#include "game_engine/fx_system/trail_fx/trail_vertex.h"

namespace Effect {

// The vertices of a trail's ribbon, two per step (near edge, far edge), in
// a ring of 2 x step capacity entries: a new vertex overwrites the oldest
// once the ring is full.
class TrailVertexRing {
 public:
  // Sizes the ring for `step_capacity` steps; tail, head and count are
  // kept, limited to the last entry.
  void reset(uint32_t step_capacity);
  // Writes the vertex at the head with age 0 and fade 1; nothing while the
  // ring has no room at all.
  void append(const TrailVertex& vertex);
  // The i-th vertex from the tail, oldest first (i < count).
  const TrailVertex& at(uint32_t i) const { return ring[(tail + i) % capacity]; }
  // Ages every vertex by `elapsed`, recomputes its fade (1 while younger
  // than `blend_start`, then falling to 0 over `blend_range`) and copies
  // the vertices to `out` oldest first.
  void age_into(float elapsed, float blend_start, float blend_range, TrailVertex* out);

  uint32_t get_step_capacity() const { return step_capacity; }
  uint32_t get_capacity() const { return capacity; }
  uint32_t get_count() const { return count; }
  uint32_t get_head() const { return head; }
  uint32_t get_tail() const { return tail; }

 private:
  uint32_t step_capacity = 0;
  uint32_t capacity = 0;
  std::vector<TrailVertex> ring;
  uint32_t tail = 0;
  uint32_t head = 0;
  uint32_t count = 0;
};

}  // namespace Effect
