/*
 * Keeps a trail's vertices in a circular buffer: append writes at the head, and age_into walks
 * from the tail to age, fade and copy them out. The buffer needs a reset before it takes vertices,
 * and the output of age_into needs room for count of them.
 */
#include "game_engine/fx_system/trail_fx/trail_vertex_ring.h"

#include <algorithm>

namespace Effect {

void TrailVertexRing::reset(uint32_t steps) {
  step_capacity = steps;
  capacity = 2 * steps;
  ring.assign(capacity, TrailVertex{});
  const uint32_t last = capacity > 0 ? capacity - 1 : 0;
  tail = std::min(tail, last);
  head = std::min(head, last);
  count = std::min(count, last);
}

void TrailVertexRing::append(const TrailVertex& vertex) {
  if (capacity == 0) return;
  TrailVertex& slot = ring[head];
  slot = vertex;
  slot.age = 0.0f;
  slot.fade = 1.0f;
  head = (head + 1) % capacity;
  if (++count > capacity) {
    tail = (tail + 1) % capacity;
    count = capacity;
  }
}

void TrailVertexRing::age_into(float elapsed, float blend_start, float blend_range,
                               TrailVertex* out) {
  for (uint32_t i = 0; i < count; ++i) {
    TrailVertex& v = ring[(tail + i) % capacity];
    v.age += elapsed;
    if (v.age < blend_start) {
      v.fade = 1.0f;
    } else if (blend_range > 0.0f) {
      // With blend_start 100 and blend_range 400, an age of 300 gives 1 - 200/400 = 0.5.
      v.fade = 1.0f - std::min(std::max((v.age - blend_start) / blend_range, 0.0f), 1.0f);
    } else {
      // No range to fade over: gone at once.
      v.fade = 0.0f;
    }
    out[i] = v;
  }
}

}  // namespace Effect
