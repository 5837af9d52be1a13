/*
 * Samples keyframe tracks at chosen times and compares all eight values of the resulting key. Key
 * i lies at i / KEYFRAME_TRACK_RATE seconds, with linear blending between neighbours and clamping
 * at both ends.
 */
#include "core_engine/graphics/engine3d/types/keyframe_track.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/types/keyframe_track_constants.h"
#include "core_engine/graphics/engine3d/types/named_list.h"

namespace {

KeyframeTrack::Key key_of(float base) {
  KeyframeTrack::Key k;
  // The slope depends on base too, so keys differ in each value: base 1 gives 1, 3, 5 and so on,
  // base 5 gives 5, 11, 17.
  for (int i = 0; i < 8; ++i) k.values[i] = base + static_cast<float>(i) * (base + 1.0f);
  return k;
}

TEST(KeyframeTrack, Sampling) {
  const float rate = KEYFRAME_TRACK_RATE;
  const KeyframeTrack::Key a = key_of(1.0f), b = key_of(5.0f), c = key_of(-3.0f);
  KeyframeTrack::Key mean_ab;
  for (int i = 0; i < 8; ++i) mean_ab.values[i] = (a.values[i] + b.values[i]) / 2.0f;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();

  struct Case {
    const char* name;
    std::vector<KeyframeTrack::Key> keys;
    float time;
    KeyframeTrack::Key expected;
  };
  // Infinity and not-a-number give the first key, whereas a huge finite time gives the last.
  // Halfway, value 1 is (3 + 11) / 2 = 7.
  const Case cases[] = {
      {"one key at 0", {a}, 0.0f, a},
      {"one key later", {a}, 12.5f, a},
      {"one key before", {a}, -3.0f, a},
      {"negative time", {a, b, c}, -0.01f, a},
      {"last key time", {a, b, c}, 2.0f / rate, c},
      {"past the end", {a, b, c}, 100.0f, c},
      {"huge time", {a, b, c}, 1e30f, c},
      {"halfway", {a, b, c}, 0.5f / rate, mean_ab},
      {"on the second key", {a, b, c}, 1.0f / rate, b},
      {"empty track", {}, 1.0f, KeyframeTrack::Key{}},
      {"not a number", {a, b}, nan, a},
      {"infinity", {a, b}, inf, a},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    KeyframeTrack track;
    track.keys = cs.keys;
    const KeyframeTrack::Key got = track.sample(cs.time);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got.values[i], cs.expected.values[i], 1e-4f) << i;
  }
}

TEST(KeyframeTrack, DurationCountsKeys) {
  KeyframeTrack track;
  EXPECT_EQ(track.get_duration(), 0.0f);
  track.keys = {key_of(0.0f), key_of(1.0f)};
  // Duration is the key count over the rate, so it reaches one interval past the last key, which
  // lies at 1 / rate here.
  EXPECT_FLOAT_EQ(track.get_duration(), 2.0f / KEYFRAME_TRACK_RATE);
}

TEST(NamedList, ClearEmptiesKeysAndName) {
  NamedList list;
  list.name = "intro";
  list.keys = {key_of(1.0f)};
  list.clear();
  EXPECT_TRUE(list.keys.empty());
  EXPECT_TRUE(list.name.empty());
  EXPECT_EQ(list.sample(1.0f), KeyframeTrack::Key{});
}

}  // namespace
