/*
 * Checks two edges of bone animation: choosing a sample between two keys, and running a track that
 * has no bone to write to. The first test feeds a table of fractions through the static blend in
 * both modes. The second attaches a null bone, binds a channel, then updates and seeks, reading
 * the outcome from the track's own fields.
 */
#include "core_engine/graphics/engine3d/animation/bone_track.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"

namespace {

TEST(BoneTrack, InterpolationFractionBounds) {
  // Positions carry x only; both rotations are the identity.
  const BoneSample start{{3, 0, 0, 0, 1}, {3, 0, 0, 0}};
  const BoneSample end{{7, 0, 0, 0, 1}, {7, 10, 0, 0}};
  struct Case {
    float f;
    uint8_t interpolate;
    float x;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With interpolation on, x is 0 + (10 - 0) * f between the bounds, so 0.25 gives 2.5, and a
  // value beyond a bound takes that end. With it off, the threshold itself already picks the end
  // sample. NaN yields the start in both modes.
  for (const Case& c : std::vector<Case>{{nan, 1, 0},
                                         {nan, 0, 0},
                                         {FRACTION_LOWER_BOUND - 0.1f, 1, 0},
                                         {0.25f, 1, 2.5f},
                                         {FRACTION_UPPER_BOUND + 0.1f, 1, 10},
                                         {std::numeric_limits<float>::infinity(), 1, 10},
                                         {STEP_THRESHOLD - 0.01f, 0, 0},
                                         {STEP_THRESHOLD, 0, 10},
                                         {-5, 0, 0},
                                         {5, 0, 10}}) {
    SCOPED_TRACE(testing::Message() << "f " << c.f << " interpolate " << int{c.interpolate});
    const BoneSample s = BoneTrack::interpolate_samples(start, end, c.f, c.interpolate);
    EXPECT_FLOAT_EQ(s.position.pos_x, c.x);
    EXPECT_FLOAT_EQ(s.rotation.rot_w, 1);
    // The times stay those of the start.
    EXPECT_EQ(s.position.offset, 3);
    EXPECT_EQ(s.rotation.offset, 3);
  }
}

TEST(BoneTrack, TrackWithoutBone) {
  BoneTrack t;
  t.attach(nullptr, 1);
  EXPECT_STREQ(t.bone_name, "unknown");
  EXPECT_EQ(t.bone_name, AnimationChannel::intern_name("unknown"));
  AnimationChannel c;
  c.rotation_keys = {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 1}};
  c.position_keys = {{0, 0, 0, 0}, {10, 1, 0, 0}};
  t.bind(&c, 10, 1, 1, true);
  EXPECT_EQ(t.active, 1);
  // Nothing to pose: sampling does nothing, seeking writes nowhere.
  EXPECT_FALSE(t.update(5));
  t.seek(5);
  EXPECT_EQ(t.sample_time, 5);
}

}  // namespace
