/*
 * Turns timed vertex samples of one trail edge into a path that can be read at any time between
 * them. Samples enter through push, which marks the curve dirty; rebuild then sorts them and
 * computes tangents, and value_at finds the segment around a time and evaluates it in the mode of
 * the segment's first key. Call rebuild after pushing and before value_at, because the segment
 * search relies on ascending times and the cubic form on current tangents.
 */
#include "game_engine/fx_system/trail_fx/trail_curve.h"

#include <algorithm>

namespace Effect {

namespace {

TrailVertex values_of(const TrailCurveKey& key) {
  return {{key.position.x, key.position.y, key.position.z},
          key.color,
          key.values[0],
          key.values[1],
          key.values[2],
          key.values[3]};
}

// Exact comparison with no tolerance. Time and mode are left out, so a path that returns to its
// starting values counts as closed although its ends lie at different times.
bool same_values(const TrailCurveKey& a, const TrailCurveKey& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y &&
         a.position.z == b.position.z && a.color == b.color &&
         std::equal(a.values, a.values + 4, b.values);
}

// The tangents of the position and the four floats, (to - from) x tension.
void set_tangents(TrailCurveKey& key, const TrailCurveKey& from, const TrailCurveKey& to) {
  // For neighbouring keys at x = 0, 6 and 12 the middle tangent is (12 - 0) / 6 = 2, which puts
  // its control points at 4 and 8.
  key.position_tangent = (to.position - from.position) * TrailCurve::kTension;
  for (int i = 0; i < 4; ++i) {
    key.value_tangents[i] = (to.values[i] - from.values[i]) * TrailCurve::kTension;
  }
}

// The Bernstein form of the cubic through p0, p1, p2, p3 at s.
float bezier(float p0, float p1, float p2, float p3, float s) {
  // The four weights add up to 1. With points 0, 1, 4, 6 and s = 0.5 the result is 0.375 x 1 +
  // 0.375 x 4 + 0.125 x 6 = 2.625.
  const float r = 1.0f - s;
  return r * r * r * p0 + 3.0f * r * r * s * p1 + 3.0f * r * s * s * p2 + s * s * s * p3;
}

}  // namespace

void TrailCurve::push(float time, const TrailVertex& vertex) {
  TrailCurveKey key;
  key.time = time;
  key.position = Vector3D(vertex.position[0], vertex.position[1], vertex.position[2]);
  key.color = vertex.color;
  key.values[0] = vertex.u;
  key.values[1] = vertex.v;
  key.values[2] = vertex.age;
  key.values[3] = vertex.fade;
  key.mode = mode;
  keys.push_back(key);
  dirty = true;
}

void TrailCurve::clear() {
  keys.clear();
  cached_segment = -1;
  dirty = false;
}

bool TrailCurve::is_closed() const {
  return keys.size() >= 2 && same_values(keys.front(), keys.back());
}

void TrailCurve::rebuild() {
  if (!dirty) return;
  dirty = false;
  // Keys may arrive out of time order, as when a trail's show pushes keys slightly behind the
  // current time. The stable sort keeps keys of equal time in the order they were pushed.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TrailCurveKey& a, const TrailCurveKey& b) { return a.time < b.time; });
  cached_segment = -1;
  const size_t n = keys.size();
  if (n < 2) return;
  const bool closed = is_closed();
  TrailCurveKey& first = keys[0];
  // On a closed curve the last key duplicates the first, so the neighbour before the first is
  // keys[n - 2]. On an open curve the first key stands in for its own missing neighbour, giving a
  // one-sided tangent.
  set_tangents(first, closed ? keys[n - 2] : keys[0], keys[1]);
  first.tangent_color = keys[1].color;
  for (size_t i = 1; i + 1 < n; ++i) {
    set_tangents(keys[i], keys[i - 1], keys[i + 1]);
    keys[i].tangent_color = keys[i + 1].color;
  }
  TrailCurveKey& last = keys[n - 1];
  // Sharing the first key's tangents lets a closed curve pass its seam without a kink.
  if (closed) {
    last.position_tangent = first.position_tangent;
    last.tangent_color = first.tangent_color;
    std::copy(first.value_tangents, first.value_tangents + 4, last.value_tangents);
  } else {
    set_tangents(last, keys[n - 2], last);
    last.tangent_color = last.color;
  }
}

// Needs at least two keys; value_at ensures this by answering times at or beyond either end
// itself. The cached segment and its neighbours are tried before the scan, as successive times
// tend to lie close together.
int32_t TrailCurve::find_segment(float t) {
  const auto n = static_cast<int32_t>(keys.size());
  const int32_t i = cached_segment;
  auto at = [this](int32_t k) { return keys[static_cast<size_t>(k)].time; };
  if (i >= 0 && i + 1 < n) {
    if (at(i) <= t && t < at(i + 1)) return i;
    if (i + 2 < n && at(i + 1) <= t && t <= at(i + 2)) return cached_segment = i + 1;
    if (i >= 2 && at(i - 1) <= t && t <= at(i)) return cached_segment = i - 1;
  }
  // Scans from the front for the first key later than t. With times 0, 10, 20, 30 and t = 20, end
  // stops at 3 and the segment is 2, from 20 to 30.
  int32_t end = 1;
  while (end < n - 1 && at(end) <= t) ++end;
  return cached_segment = end - 1;
}

TrailVertex TrailCurve::value_at(float t) {
  if (keys.empty()) return {};
  if (t <= keys.front().time) return values_of(keys.front());
  if (t >= keys.back().time) return values_of(keys.back());
  const auto i = static_cast<size_t>(find_segment(t));
  const TrailCurveKey& a = keys[i];
  const TrailCurveKey& b = keys[i + 1];
  const float span = b.time - a.time;
  // Keys of one time leave no span to divide.
  const float s = span > 0.0f ? (t - a.time) / span : 0.0f;
  switch (a.mode) {
    case TrailCurveKey::HOLD:
      return values_of(a);
    case TrailCurveKey::LINEAR: {
      // Starting from the later key's values gives the result that key's colour; the packed colour
      // word is not blended.
      TrailVertex out = values_of(b);
      const Vector3D p = a.position * (1.0f - s) + b.position * s;
      out.position[0] = p.x;
      out.position[1] = p.y;
      out.position[2] = p.z;
      float* fields[4] = {&out.u, &out.v, &out.age, &out.fade};
      for (int k = 0; k < 4; ++k) *fields[k] = a.values[k] * (1.0f - s) + b.values[k] * s;
      return out;
    }
    case TrailCurveKey::CUBIC: {
      // Here the colour comes from the earlier key, unlike the linear case.
      TrailVertex out = values_of(a);
      const float pa[3] = {a.position.x, a.position.y, a.position.z};
      const float ta[3] = {a.position_tangent.x, a.position_tangent.y, a.position_tangent.z};
      const float pb[3] = {b.position.x, b.position.y, b.position.z};
      const float tb[3] = {b.position_tangent.x, b.position_tangent.y, b.position_tangent.z};
      for (int k = 0; k < 3; ++k) {
        // The inner control points lie one tangent after the first key and one tangent before the
        // second.
        out.position[k] = bezier(pa[k], pa[k] + ta[k], pb[k] - tb[k], pb[k], s);
      }
      float* fields[4] = {&out.u, &out.v, &out.age, &out.fade};
      for (int k = 0; k < 4; ++k) {
        *fields[k] = bezier(a.values[k], a.values[k] + a.value_tangents[k],
                            b.values[k] - b.value_tangents[k], b.values[k], s);
      }
      return out;
    }
    default:
      return {};
  }
}

// Removes from the front without marking the curve dirty, so the remaining keys keep their
// tangents until a later push and rebuild.
void TrailCurve::trim() {
  while (keys.size() > kMaxKeys) {
    keys.pop_front();
    // Positions moved by one.
    cached_segment = -1;
  }
}

}  // namespace Effect
