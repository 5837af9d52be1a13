#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "game_engine/fx_system/trail_fx/trail_curve_key.h"
#include "game_engine/fx_system/trail_fx/trail_vertex.h"

namespace Effect {

// One edge path of a trail in the curve mode: keys over time with their
// tangents, evaluated held, linearly or as cubic Bezier segments; the last
// segment found is tried first at the next evaluation. Every pushed key
// takes the curve's interpolation mode.
class TrailCurve {
 public:
  // Tangent = (next - previous) x kTension: the Bezier control points then
  // lie where a Catmull-Rom segment's would.
  static constexpr float kTension = 1.0f / 6.0f;
  // A trail keeps at most this many keys per curve.
  static constexpr size_t kMaxKeys = 5;

  // Appends a key of the vertex's values at `time` and marks the curve
  // dirty.
  void push(float time, const TrailVertex& vertex);
  void mark_dirty() { dirty = true; }
  // When dirty: sorts the keys by time, forgets the cached segment and
  // recomputes the tangents.
  void rebuild();
  // The curve's values at `time` (the key's position, colour, u, v, age and
  // fade); all zero without keys.
  TrailVertex value_at(float time);
  // Drops the oldest keys beyond kMaxKeys.
  void trim();

  // True when the first and last keys agree in position, colour and the
  // four floats (and there are at least two).
  bool is_closed() const;
  const std::deque<TrailCurveKey>& get_keys() const { return keys; }
  int32_t get_cached_segment() const { return cached_segment; }
  bool is_dirty() const { return dirty; }
  int32_t get_mode() const { return mode; }
  void set_mode(int32_t value) { mode = value; }
  void clear();

 private:
  // The segment (i, i + 1) holding `time`, strictly inside the keys' span.
  int32_t find_segment(float time);

  std::deque<TrailCurveKey> keys;
  int32_t cached_segment = -1;
  bool dirty = false;
  int32_t mode = TrailCurveKey::CUBIC;
};

}  // namespace Effect
