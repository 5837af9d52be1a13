// Trail curves on their own: the three interpolation modes against an
// independent evaluation, tangents of open and closed curves, the cached
// segment, keys of one time, and the five-key bound; the vertex ring's
// wrap.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/fx_system/trail_fx/trail_curve.h"
#include "game_engine/fx_system/trail_fx/trail_vertex_ring.h"

namespace trail_test {
namespace {

using Effect::TrailCurve;
using Effect::TrailCurveKey;
using Effect::TrailVertex;
using Effect::TrailVertexRing;

TrailVertex sample(float x, float y, float z, uint32_t color, float u, float v) {
  return {{x, y, z}, color, u, v, 0.0f, 1.0f};
}

// De Casteljau's construction: three rounds of linear blends, no Bernstein
// polynomials.
float de_casteljau(float p0, float p1, float p2, float p3, float s) {
  auto lerp = [s](float a, float b) { return a + (b - a) * s; };
  const float a = lerp(p0, p1), b = lerp(p1, p2), c = lerp(p2, p3);
  return lerp(lerp(a, b), lerp(b, c));
}

struct Key {
  float time;
  float x, y, z;
  uint32_t color;
  float u;
};

const std::vector<Key> kKeys = {{0.0f, 0.0f, 0.0f, 0.0f, 0x11u, 0.0f},
                                {10.0f, 2.0f, 1.0f, -1.0f, 0x22u, 0.5f},
                                {25.0f, 3.0f, 4.0f, 0.5f, 0x33u, 1.5f},
                                {30.0f, 6.0f, 2.0f, 2.0f, 0x44u, 2.0f}};

TrailCurve curve_of(const std::vector<Key>& keys, int32_t mode) {
  TrailCurve curve;
  curve.set_mode(mode);
  // Pushed out of order: the rebuild sorts by time.
  for (size_t i = keys.size(); i-- > 0;) {
    const Key& k = keys[i];
    curve.push(k.time, sample(k.x, k.y, k.z, k.color, k.u, 1.0f));
  }
  curve.rebuild();
  return curve;
}

TEST(TrailCurve, CubicValuesEqualAnIndependentBezierEvaluation) {
  TrailCurve curve = curve_of(kKeys, TrailCurveKey::CUBIC);
  ASSERT_FALSE(curve.is_closed());
  const auto& keys = curve.get_keys();
  ASSERT_EQ(keys.size(), 4u);
  // Tangents: ends one-sided, interior central, all times the tension.
  const float tau = TrailCurve::kTension;
  const float tangents_x[4] = {(2.0f - 0.0f) * tau, (3.0f - 0.0f) * tau, (6.0f - 2.0f) * tau,
                               (6.0f - 3.0f) * tau};
  for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(keys[i].position_tangent.x, tangents_x[i]) << i;
  // The tangent record carries the successor's colour, the last its own.
  EXPECT_EQ(keys[0].tangent_color, 0x22u);
  EXPECT_EQ(keys[3].tangent_color, 0x44u);
  for (float t : {0.5f, 3.0f, 9.9f, 10.0f, 12.0f, 24.0f, 26.0f, 29.5f}) {
    SCOPED_TRACE(t);
    size_t i = 0;
    while (i + 2 < kKeys.size() && kKeys[i + 1].time <= t) ++i;
    const Key& a = kKeys[i];
    const Key& b = kKeys[i + 1];
    const float s = (t - a.time) / (b.time - a.time);
    const TrailVertex got = curve.value_at(t);
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    const float ta[3] = {keys[i].position_tangent.x, keys[i].position_tangent.y,
                         keys[i].position_tangent.z};
    const float tb[3] = {keys[i + 1].position_tangent.x, keys[i + 1].position_tangent.y,
                         keys[i + 1].position_tangent.z};
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got.position[c], de_casteljau(pa[c], pa[c] + ta[c], pb[c] - tb[c], pb[c], s),
                  1e-5f)
          << c;
    }
    EXPECT_NEAR(got.u,
                de_casteljau(a.u, a.u + keys[i].value_tangents[0],
                             b.u - keys[i + 1].value_tangents[0], b.u, s),
                1e-5f);
    // Cubic segments take the first key's colour.
    EXPECT_EQ(got.color, a.color);
  }
  // Outside the keys' span: the end keys' values.
  EXPECT_EQ(curve.value_at(-5.0f).position[0], 0.0f);
  EXPECT_EQ(curve.value_at(-5.0f).color, 0x11u);
  EXPECT_EQ(curve.value_at(99.0f).position[0], 6.0f);
  EXPECT_EQ(curve.value_at(30.0f).color, 0x44u);
}

TEST(TrailCurve, HoldLinearAndUnknownModes) {
  struct Case {
    int32_t mode;
    float t;
    float x;
    uint32_t color;
  };
  const Case cases[] = {
      {TrailCurveKey::HOLD, 5.0f, 0.0f, 0x11u},
      {TrailCurveKey::HOLD, 27.0f, 3.0f, 0x33u},
      // Linear blends and takes the next key's colour.
      {TrailCurveKey::LINEAR, 5.0f, 1.0f, 0x22u},
      {TrailCurveKey::LINEAR, 27.5f, 4.5f, 0x44u},
      {7, 5.0f, 0.0f, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.t));
    TrailCurve curve = curve_of(kKeys, c.mode);
    const TrailVertex got = curve.value_at(c.t);
    EXPECT_FLOAT_EQ(got.position[0], c.x);
    EXPECT_EQ(got.color, c.color);
  }
  EXPECT_EQ(TrailCurve().value_at(1.0f).position[0], 0.0f);
}

TEST(TrailCurve, AClosedCurveSharesItsEndTangents) {
  std::vector<Key> loop = kKeys;
  loop.push_back({40.0f, 0.0f, 0.0f, 0.0f, 0x11u, 0.0f});
  TrailCurve curve = curve_of(loop, TrailCurveKey::CUBIC);
  ASSERT_TRUE(curve.is_closed());
  const auto& keys = curve.get_keys();
  // First: (second - second last) x tension; last: a copy of the first's.
  EXPECT_FLOAT_EQ(keys[0].position_tangent.x, (2.0f - 6.0f) * TrailCurve::kTension);
  EXPECT_FLOAT_EQ(keys[0].position_tangent.y, (1.0f - 2.0f) * TrailCurve::kTension);
  EXPECT_EQ(keys[4].position_tangent.x, keys[0].position_tangent.x);
  EXPECT_EQ(keys[4].position_tangent.y, keys[0].position_tangent.y);
  EXPECT_EQ(keys[4].position_tangent.z, keys[0].position_tangent.z);
  EXPECT_EQ(keys[4].tangent_color, keys[0].tangent_color);
  EXPECT_EQ(keys[4].value_tangents[0], keys[0].value_tangents[0]);
}

TEST(TrailCurve, TheFoundSegmentIsCachedAndNeighboursAreTriedFirst) {
  TrailCurve curve = curve_of(kKeys, TrailCurveKey::LINEAR);
  EXPECT_EQ(curve.get_cached_segment(), -1);
  struct Step {
    float t;
    int32_t segment;
  };
  // Forward in small steps, a jump back, and a scan from the start.
  const Step steps[] = {{5.0f, 0}, {10.0f, 1}, {12.0f, 1}, {26.0f, 2}, {11.0f, 1}, {1.0f, 0}};
  for (const Step& s : steps) {
    curve.value_at(s.t);
    EXPECT_EQ(curve.get_cached_segment(), s.segment) << s.t;
  }
  // Ends do not touch the cache.
  curve.value_at(-1.0f);
  EXPECT_EQ(curve.get_cached_segment(), 0);
  // A new key makes the curve dirty; the rebuild forgets the cache.
  curve.push(50.0f, sample(9, 9, 9, 0, 0, 0));
  EXPECT_TRUE(curve.is_dirty());
  curve.rebuild();
  EXPECT_EQ(curve.get_cached_segment(), -1);
}

TEST(TrailCurve, KeysOfOneTimeGiveNumbersAndAtMostFiveKeysStay) {
  TrailCurve curve;
  curve.push(0.0f, sample(0, 0, 0, 0, 0, 1));
  curve.push(10.0f, sample(1, 2, 3, 0, 0, 1));
  curve.push(10.0f, sample(4, 5, 6, 0, 0, 1));
  curve.push(20.0f, sample(7, 8, 9, 0, 0, 1));
  curve.rebuild();
  // From the cached first segment, the next one (10, 10) holds t = 10 and
  // has no span.
  curve.value_at(5.0f);
  for (float t : {10.0f, 15.0f}) {
    const TrailVertex v = curve.value_at(t);
    for (float p : v.position) EXPECT_TRUE(std::isfinite(p)) << t;
  }
  curve.push(25.0f, sample(0, 0, 0, 0, 0, 1));
  for (int i = 0; i < 4; ++i) curve.push(30.0f + static_cast<float>(i), sample(0, 0, 0, 0, 0, 1));
  EXPECT_EQ(curve.get_keys().size(), 9u);
  curve.trim();
  ASSERT_EQ(curve.get_keys().size(), TrailCurve::kMaxKeys);
  // The oldest went.
  EXPECT_EQ(curve.get_keys().front().time, 25.0f);
  EXPECT_EQ(curve.get_keys().front().mode, TrailCurveKey::CUBIC);
}

TEST(TrailVertexRing, AppendsWrapAndARestartKeepsTheIndicesInside) {
  TrailVertexRing ring;
  // Without room nothing is written.
  ring.append(sample(1, 0, 0, 0, 0, 0));
  EXPECT_EQ(ring.get_count(), 0u);
  ring.reset(2);
  ASSERT_EQ(ring.get_capacity(), 4u);
  for (int i = 0; i < 5; ++i) {
    TrailVertex v = sample(static_cast<float>(i), 0, 0, 0, 0, 0);
    v.age = 50.0f;
    v.fade = 0.25f;
    ring.append(v);
  }
  EXPECT_EQ(ring.get_count(), 4u);
  EXPECT_EQ(ring.get_tail(), 1u);
  EXPECT_EQ(ring.get_head(), 1u);
  EXPECT_EQ(ring.at(0).position[0], 1.0f);
  EXPECT_EQ(ring.at(3).position[0], 4.0f);
  // A written vertex is new and unfaded.
  EXPECT_EQ(ring.at(3).age, 0.0f);
  EXPECT_EQ(ring.at(3).fade, 1.0f);
  std::vector<TrailVertex> out(4);
  ring.age_into(10.0f, 5.0f, 10.0f, out.data());
  EXPECT_FLOAT_EQ(out[0].fade, 0.5f);
  EXPECT_EQ(out[0].position[0], 1.0f);
  // A smaller ring keeps its indices within it.
  ring.reset(1);
  EXPECT_EQ(ring.get_capacity(), 2u);
  EXPECT_LE(ring.get_count(), 1u);
  EXPECT_LE(ring.get_tail(), 1u);
  EXPECT_LE(ring.get_head(), 1u);
  ring.append(sample(9, 0, 0, 0, 0, 0));
  ring.append(sample(9, 0, 0, 0, 0, 0));
  EXPECT_LE(ring.get_count(), 2u);
}

}  // namespace
}  // namespace trail_test
