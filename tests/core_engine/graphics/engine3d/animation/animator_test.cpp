/*
 * Plays short clips on small skeletons and compares the bones' matrices, the animator's state and
 * its signals with values worked out by hand. play() takes a skeleton and clip and starts at once,
 * while prepare() sets up a clip that start_play() must then release; update() advances the time,
 * poses the bones and reports events, and seek() jumps to a time. Most clips are ten units long
 * with keys at both ends, so a time reads directly as a fraction of the way. The later tests feed
 * in lengths, key times and steps that are zero, negative, infinite or not a number and require
 * finite poses.
 */
#include "core_engine/graphics/engine3d/animation/animator.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/vector3d.h"
#include "tests/core_engine/graphics/engine3d/animation/clip_builder.h"
#include "tests/support/matrix_checks.h"
#include "tests/support/recording_logger.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = 3.14159265358979f;

// A skeleton whose bones hang from bone 0; each bone's local matrix moves it
// up by one and turns it a little, so that a posed local matrix differs
// from the pose.
std::unique_ptr<Skeleton> make_skeleton(const std::vector<std::string>& names) {
  auto s = std::make_unique<Skeleton>(static_cast<uint32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    auto b = std::make_unique<Bone>();
    b->set_name(names[i]);
    Matrix4D local;
    local.load_rotate_z(0.3f);
    local.set_translation({0, 1, 0});
    b->set_local_matrix(local);
    // Ownership moves to the skeleton. The bones keep the order of `names`, which is why the tests
    // fetch them by index.
    s->add_bone(std::move(b));
  }
  // Done once all the bones are in, with bone 0 left out so that it stays the root. An empty list
  // of names skips the loop.
  for (uint32_t i = 1; i < names.size(); ++i) s->get_bone(i)->set_parent(s->get_bone(0));
  s->update();
  return s;
}

// A quaternion holds the sine and cosine of half the angle, hence 360 and not 180: 90 degrees
// gives sin 45 and cos 45, about 0.707 each.
Quaternion about_y(float degrees) {
  const float half = degrees * kPi / 360.0f;
  return {0, std::sin(half), 0, std::cos(half)};
}

using clip_builder::channel;
using clip_builder::clip;
using clip_builder::Key;

// The child turns 0 to 90 degrees about y and moves from 0 to (10, 0, 0)
// over a clip of length 10.
CountedPtr<Animation> turning_clip(uint8_t loops = 0) {
  // With just these two keys, time t is t tenths of the way: at 2.5 the child is turned by 22.5
  // degrees and stands at x 2.5.
  return clip({channel("child", {{0, about_y(0), {0, 0, 0}}, {10, about_y(90), {10, 0, 0}}})}, 10,
              1, loops);
}

// The matrix a bone's pose should equal when it is turned by `q` and placed at `position`.
Matrix4D pose_of(const Quaternion& q, const Vector3D& position) {
  Matrix4D m;
  m.load_rotate(q);
  m.set_translation(position);
  return m;
}

// Quaternion::slerp writes into its own object; this form returns the result, so it can stand
// inside an expected value.
Quaternion slerp(const Quaternion& a, const Quaternion& b, float f) {
  Quaternion q;
  q.slerp(a, b, f);
  return q;
}

// Counts the signals of an animator with their generic names.
struct SignalLog {
  // The handlers capture `this`, so the log must stay at its address for as long as the animator
  // can signal.
  explicit SignalLog(Animator& a) {
    a.finished.connect([this](const std::string& n, int32_t c) { finished.push_back({n, c}); });
    a.started.connect([this](const std::string& n, int32_t c) { started.push_back({n, c}); });
    a.stopped.connect([this](const std::string& n, int32_t c) { stopped.push_back({n, c}); });
  }
  std::vector<std::pair<std::string, int32_t>> finished, started, stopped;
};

// With this flag a clip begins at its own first keys. Without it the bones would travel from the
// pose they are in, as the next test shows.
TEST(Animator, InterpolatesFromTheFirstKeysWithFlag0x80) {
  auto s = make_skeleton({"root", "child"});
  Bone& child = *s->get_bone(1);
  Animator a;
  a.play(s.get(), turning_clip(), "turn_full", "turn", PLAY_FROM_FIRST_KEYS);
  EXPECT_EQ(a.state, Animator::PLAYING);
  EXPECT_TRUE(a.update(2.5f));
  expect_near(child.pose_matrix, pose_of(about_y(22.5f), {2.5f, 0, 0}));
  // The pose is applied first, then the local matrix: as column-vector
  // products, local * pose.
  expect_near(child.posed_local_matrix, child.local_matrix * child.pose_matrix);
  // Steps add up: 2.5 + 2.5 is halfway, 45 degrees and x 5.
  EXPECT_TRUE(a.update(2.5f));
  EXPECT_FLOAT_EQ(a.time, 5.0f);
  expect_near(child.pose_matrix, pose_of(about_y(45), {5, 0, 0}));
  expect_near(child.posed_local_matrix, child.local_matrix * child.pose_matrix);
  // The root has no channel and keeps the bind pose.
  EXPECT_TRUE(s->get_bone(0)->pose_matrix.is_identity());
}

TEST(Animator, NewClipTravelsFromThePreviousPose) {
  auto s = make_skeleton({"root", "child"});
  Bone& child = *s->get_bone(1);
  // 90 degrees about x, since kPi / 4 is the half angle. Both keys are the same, so the bone holds
  // still.
  const Quaternion held(std::sin(kPi / 4), 0, 0, std::cos(kPi / 4));
  Animator a;
  a.play(s.get(), clip({channel("child", {{0, held, {0, 5, 0}}, {10, held, {0, 5, 0}}})}, 10),
         "hold", "hold", PLAY_FROM_FIRST_KEYS);
  a.update(3);
  const Matrix4D previous = pose_of(held, {0, 5, 0});
  expect_near(child.pose_matrix, previous);

  // The skeleton given to play() is used again. The flag for starting at the first keys is left
  // out on purpose, so the held pose becomes the starting point.
  a.prepare(turning_clip(), "turn", "turn", PLAY_NO_LOOP);
  a.start_play();
  a.update(0);
  expect_near(child.pose_matrix, previous);
  a.update(5);
  // Halfway between the held pose and the last key: x is (0 + 10) / 2 = 5, y is (5 + 0) / 2 = 2.5,
  // and the rotation is the slerp at 0.5. The first key of the new clip plays no part.
  expect_near(child.pose_matrix, pose_of(slerp(held, about_y(90), 0.5f), {5, 2.5f, 0}));
  // 5 + 5 reaches the length, which already ends a clip that does not loop.
  EXPECT_FALSE(a.update(5));
  expect_near(child.pose_matrix, pose_of(about_y(90), {10, 0, 0}));
}

TEST(Animator, DenselyKeyedClipsStepFromKeyToKey) {
  // Keys every half unit carry their index in x: at two keys per unit the
  // clip steps, just below it interpolates.
  struct Case {
    int keys;
    float at;
    uint8_t interpolate;
    float x;
  };
  // 20 keys over a length of 10 make 2 per unit and step; 19 make 1.9 and interpolate. Stepping
  // changes to key 1 somewhere between 0.2 and 0.3, before that key's own time of 0.5.
  // Interpolating at 0.2 gives 0.2 / 0.5 = 0.4.
  for (const Case& c : std::vector<Case>{{20, 0.2f, 0, 0}, {20, 0.3f, 0, 1}, {19, 0.2f, 1, 0.4f}}) {
    SCOPED_TRACE(testing::Message() << c.keys << " keys at " << c.at);
    std::vector<Key> keys;
    for (int i = 0; i < c.keys; ++i) {
      keys.push_back({0.5f * static_cast<float>(i), {}, {static_cast<float>(i), 0, 0}});
    }
    auto s = make_skeleton({"root", "child"});
    Animator a;
    a.play(s.get(), clip({channel("child", keys)}, 10, 0.1f), "dense", "dense",
           PLAY_FROM_FIRST_KEYS);
    EXPECT_EQ(a.tracks[1].interpolate, c.interpolate);
    a.update(c.at);
    // Element 12 holds the x translation.
    EXPECT_NEAR(s->get_bone(1)->pose_matrix.m[12], c.x, 1e-5f);
  }
}

// There are two ways to be left out: a bone named "Hair" or a disabled channel gets no track at
// all, while an unused bone has its track but is passed over when posing.
TEST(Animator, HairDisabledChannelsAndUnusedBonesKeepTheirPose) {
  auto s = make_skeleton({"root", "Hair", "arm", "leg"});
  auto arm = channel("arm", {{0, about_y(10), {1, 0, 0}}, {10, about_y(20), {2, 0, 0}}});
  arm->enabled = 0;
  auto a_clip =
      clip({channel("Hair", {{0, about_y(10), {1, 0, 0}}, {10, about_y(20), {2, 0, 0}}}), arm,
            channel("leg", {{0, about_y(10), {1, 0, 0}}, {10, about_y(20), {2, 0, 0}}})},
           10);
  Bone& leg = *s->get_bone(3);
  leg.used = 0;
  const Matrix4D leg_posed_local = leg.posed_local_matrix;
  Animator a;
  a.play(s.get(), a_clip, "wave", "wave", PLAY_FROM_FIRST_KEYS);
  EXPECT_EQ(a.tracks[1].channel, nullptr);
  EXPECT_EQ(a.tracks[1].active, 0);
  EXPECT_EQ(a.tracks[2].channel, nullptr);
  EXPECT_EQ(a.tracks[2].active, 0);
  // The leg is bound although it is unused, so it can join in later without the clip being
  // prepared again.
  EXPECT_EQ(a.tracks[3].channel, a_clip->channels[2].get());
  a.update(5);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(s->get_bone(i)->get_name());
    EXPECT_TRUE(s->get_bone(i)->pose_matrix.is_identity());
  }
  EXPECT_TRUE(leg.posed_local_matrix.cmp(leg_posed_local));
  // Once used again, the leg follows the clip.
  leg.used = 1;
  a.update(1);
  EXPECT_FALSE(leg.pose_matrix.is_identity());
}

TEST(Animator, LoopFlags) {
  struct Case {
    int32_t flags;
    uint8_t clip_loops;
    uint8_t loop;
  };
  // PLAY_LOOP wins when both flags are given. With neither, the clip's own setting decides.
  for (const Case& c : std::vector<Case>{{PLAY_LOOP, 0, 1},
                                         {PLAY_NO_LOOP, 1, 0},
                                         {PLAY_LOOP | PLAY_NO_LOOP, 0, 1},
                                         {0, 1, 1},
                                         {0, 0, 0},
                                         {PLAY_DEFAULT_FLAGS, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " clip loops " << int{c.clip_loops});
    auto s = make_skeleton({"root", "child"});
    Animator a;
    a.play(s.get(), turning_clip(c.clip_loops), "turn", "turn", c.flags);
    EXPECT_EQ(a.loop, c.loop);
    EXPECT_EQ(a.tracks[1].loop, c.loop);
    // Past the end, only a looping clip still plays.
    EXPECT_TRUE(a.update(8));
    // 8 + 4 passes the length of 10, and the time comes out as 12 - 10 = 2 even for a clip that
    // ends here.
    EXPECT_EQ(a.update(4), c.loop == 1);
    EXPECT_FLOAT_EQ(a.time, 2.0f);
  }
}

// The update that passes the end gives the last key's pose, clears the name, sends `finished` once
// and returns false. Later updates keep returning false without a second signal.
TEST(Animator, UnloopedClipEndsOnceHoldingTheLastKeys) {
  auto s = make_skeleton({"root", "child"});
  auto c = turning_clip();
  c->add_event(9, "land");
  Animator a(1);
  SignalLog log(a);
  a.play(s.get(), c, "turn_full", "turn", PLAY_FROM_FIRST_KEYS);
  std::vector<std::string> generic, events;
  EXPECT_TRUE(a.update(8, &generic, &events));
  EXPECT_EQ(events.size(), 0u);
  EXPECT_FALSE(a.update(4, &generic, &events));
  // The event at 9 lies within this step from 8 to 12, but the update that ends the clip reports
  // no events.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(generic.empty());
  ASSERT_EQ(log.finished.size(), 1u);
  EXPECT_EQ(log.finished[0].first, "turn");
  EXPECT_EQ(log.finished[0].second, 1);
  EXPECT_TRUE(a.name.empty());
  // The generic name is kept, unlike the name, and is what the signal carried.
  EXPECT_EQ(a.generic_name, "turn");
  EXPECT_EQ(a.state, Animator::ENDED);
  expect_near(s->get_bone(1)->pose_matrix, pose_of(about_y(90), {10, 0, 0}));
  const BoneTrack& t = a.tracks[1];
  // The track is switched off, with both its current sample and its target left on the last key.
  EXPECT_EQ(t.active, 0);
  EXPECT_EQ(t.sample.position.pos_x, 10);
  EXPECT_EQ(t.next_position.pos_x, 10);
  EXPECT_FALSE(a.update(1, &generic, &events));
  EXPECT_EQ(log.finished.size(), 1u);
  EXPECT_TRUE(events.empty());
}

TEST(Animator, LoopingClipReportsEventsOnTheWay) {
  struct Case {
    float first_step;
    float second_step;
    float time;
    std::vector<std::string> events;
  };
  // A step covers whole frames from its start up to, but not including, its end: going from 0 to
  // 9.5 leaves out "nine", and the step that starts at 9.5 reports it. Events come in the clip's
  // order, so 8 to 12 gives "one" before "nine". A step of 25 ends at 5 and reports what lies
  // between 0 and 5, once and not for each lap.
  for (const Case& c : std::vector<Case>{{8, 4, 2, {"one", "nine"}},
                                         {0, 25, 5, {"one"}},
                                         {0, 9.5f, 9.5f, {"one", "five"}},
                                         {9.5f, 1, 0.5f, {"nine"}}}) {
    SCOPED_TRACE(testing::Message() << c.first_step << " then " << c.second_step);
    auto s = make_skeleton({"root", "child"});
    auto looped = turning_clip(1);
    looped->add_event(1, "one");
    looped->add_event(5, "five");
    looped->add_event(9, "nine");
    Animator a;
    a.play(s.get(), looped, "turn_full", "turn", 0);
    std::vector<std::string> generic, events;
    a.update(c.first_step, &generic, &events);
    // The first step may report events too; just those of the second are compared.
    generic.clear();
    events.clear();
    EXPECT_TRUE(a.update(c.second_step, &generic, &events));
    EXPECT_FLOAT_EQ(a.time, c.time);
    EXPECT_EQ(events, c.events);
    // Both lists grow together: each event has the generic name of its clip at the same index.
    EXPECT_EQ(generic, std::vector<std::string>(c.events.size(), "turn"));
    EXPECT_TRUE(is_finite(s->get_bone(1)->pose_matrix));
  }
}

TEST(Animator, LoopingTrackCrossesTheLoopPoint) {
  // The last key lies before the end: after it, the pose travels on to the
  // first key, which it reaches one length after that key's time.
  auto s = make_skeleton({"root", "child"});
  Animator a;
  a.play(s.get(),
         clip({channel("child", {{0, {}, {0, 0, 0}}, {4, {}, {8, 0, 0}}, {8, {}, {4, 0, 0}}})}, 10,
              0, 1),
         "cycle", "cycle", PLAY_FROM_FIRST_KEYS);
  struct Step {
    float step;
    float x;
  };
  // Interpolated from the current pose to the next key: 4 at 2, the key 8
  // at 4, halfway to the key 4 at 6, the key at 8, then halfway to the
  // first key (x 0, at 10) at 9 and three quarters of the way at 9.5. After
  // the loop point the pose at -0.5 travels on to the key at 4.
  for (const Step& st :
       std::vector<Step>{{2, 4}, {2, 8}, {2, 6}, {2, 4}, {1, 2}, {0.5f, 1}, {1.5f, 1 + 7.0f / 3}}) {
    // The last step goes from 9.5 to 11, which is 1 after the loop. The pose x 1 counts as being
    // at -0.5, so 1.5 of the 4.5 units to the key at 4 have passed: 1 + (8 - 1) / 3.
    a.update(st.step);
    SCOPED_TRACE(testing::Message() << "time " << a.time);
    EXPECT_NEAR(s->get_bone(1)->pose_matrix.m[12], st.x, 1e-4f);
  }
}

// Walks through the states: start_play() works from PREPARED, is ignored without a message while
// PLAYING, and logs a warning when IDLE or ENDED.
TEST(Animator, StartPlayOutsideThePreparedState) {
  auto s = make_skeleton({"root", "child"});
  Animator a;
  SignalLog log(a);
  a.generic_name = "wave";
  {
    RecordingLogger logger;
    a.start_play();
    auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message,
              "Start Play was called but it is not ready to play animation name: wave\n");
    EXPECT_EQ(calls[0].module, "Animator");
    EXPECT_EQ(calls[0].level, Logger::WARNING);
  }
  EXPECT_EQ(a.state, Animator::IDLE);
  EXPECT_TRUE(log.started.empty());

  a.play(s.get(), turning_clip(), "turn_full", "turn", 0);
  ASSERT_EQ(log.started.size(), 1u);
  EXPECT_EQ(log.started[0].first, "turn");
  {
    RecordingLogger logger;
    a.start_play();
    EXPECT_TRUE(logger.take().empty());
  }
  EXPECT_EQ(log.started.size(), 1u);
  EXPECT_EQ(a.state, Animator::PLAYING);

  a.prepare(turning_clip(), "turn_again", "again", 0);
  ASSERT_EQ(log.stopped.size(), 1u);
  // prepare() during play stops the running clip, and the signal carries the generic name just
  // passed in, not "turn".
  EXPECT_EQ(log.stopped[0].first, "again");
  EXPECT_EQ(a.state, Animator::PREPARED);
  // Preparing a prepared animator stops nothing.
  a.prepare(turning_clip(), "turn_again", "again", 0);
  EXPECT_EQ(log.stopped.size(), 1u);

  a.start_play();
  a.stop();
  EXPECT_EQ(log.stopped.size(), 2u);
  // stop() leaves the animator ENDED, not PREPARED, so another start needs a new prepare().
  EXPECT_EQ(a.state, Animator::ENDED);
  EXPECT_TRUE(a.name.empty());
  {
    RecordingLogger logger;
    a.start_play();
    EXPECT_EQ(logger.take().size(), 1u);
  }
  // Goes further than stop(): the tracks, the skeleton and the clip are let go as well.
  a.reset();
  EXPECT_EQ(a.state, Animator::IDLE);
  EXPECT_TRUE(a.tracks.empty());
  EXPECT_EQ(a.skeleton, nullptr);
  EXPECT_EQ(a.animation.get(), nullptr);
}

// `finished` is sent from inside update(), so the handler changes the animator while that call is
// still running. update() must then return true for the new clip.
TEST(Animator, HandlerOfFinishedMayStartTheNextClip) {
  auto s = make_skeleton({"root", "child"});
  Animator a;
  auto next = turning_clip(1);
  a.finished.connect([&](const std::string&, int32_t) {
    a.prepare(next, "next", "next", 0);
    a.start_play();
  });
  a.play(s.get(), turning_clip(), "first", "first", 0);
  EXPECT_TRUE(a.update(8));
  EXPECT_TRUE(a.update(4));
  EXPECT_EQ(a.name, "next");
  EXPECT_EQ(a.state, Animator::PLAYING);
  // The 2 units by which the first clip overran are not passed on to the next one.
  EXPECT_EQ(a.time, 0.0f);
}

TEST(Animator, StartOnAnotherSkeletonWithItsOwnClipAndNames) {
  auto first = make_skeleton({"root", "child"});
  auto second = make_skeleton({"child", "root", "tail"});
  Animator a;
  a.play(first.get(), turning_clip(), "turn_full", "turn", PLAY_FROM_FIRST_KEYS);
  // The arguments are the animator's own members, so start() must not lose their values while it
  // replaces its state.
  a.start(second.get(), 1, a.animation, a.name, a.generic_name, PLAY_FROM_FIRST_KEYS);
  a.start_play();
  EXPECT_EQ(a.skeleton, second.get());
  ASSERT_EQ(a.tracks.size(), 3u);
  ASSERT_NE(a.animation.get(), nullptr);
  EXPECT_EQ(a.name, "turn_full");
  EXPECT_EQ(a.generic_name, "turn");
  // Tracks follow the bone order of the new skeleton, where "child" is bone 0 and no longer bone
  // 1.
  EXPECT_STREQ(a.tracks[0].bone_name, "child");
  a.update(5);
  expect_near(second->get_bone(0)->pose_matrix, pose_of(about_y(45), {5, 0, 0}));
}

TEST(Animator, RandomStartLiesWithinTheClip) {
  bool moved = false;
  for (unsigned seed : {1u, 7u, 42u, 1234u}) {
    for (float length : {10.0f, 0.5f, 3000.0f}) {
      // A fixed seed makes each start time repeatable.
      std::srand(seed);
      auto s = make_skeleton({"root", "child"});
      auto c = turning_clip(1);
      c->length = length;
      Animator a;
      a.play(s.get(), c, "turn", "turn", PLAY_RANDOM_START);
      EXPECT_GE(a.time, 0.0f);
      EXPECT_LT(a.time, length);
      // A single draw may well give 0, so it is enough that one of the twelve starts later.
      moved = moved || a.time > 0;
      // A clip that does not loop starts at 0.
      a.prepare(c, "turn", "turn", PLAY_RANDOM_START | PLAY_NO_LOOP);
      EXPECT_EQ(a.time, 0.0f);
    }
  }
  EXPECT_TRUE(moved);
}

TEST(Animator, SeekBeyondTheLengthPosesBonesThatPlaybackLeavesAlone) {
  auto s = make_skeleton({"root", "child"});
  Bone& child = *s->get_bone(1);
  Animator a;
  // The 0 passed here is what keeps update() from posing the bones; with 1, as in the test on
  // another skeleton, they follow the clip.
  a.start(s.get(), 0, turning_clip(), "turn", "turn", PLAY_FROM_FIRST_KEYS);
  a.start_play();
  a.update(5);
  EXPECT_TRUE(child.pose_matrix.is_identity());
  a.seek(15);
  // A seek stops at the length, where playing on would have wrapped 15 to 5.
  EXPECT_EQ(a.time, 10.0f);
  expect_near(child.pose_matrix, pose_of(about_y(90), {10, 0, 0}));
  // Backwards, the search starts again at the first keys.
  a.seek(2.5f);
  EXPECT_EQ(a.time, 2.5f);
  expect_near(child.pose_matrix, pose_of(about_y(22.5f), {2.5f, 0, 0}));
  // A time that is not a number seeks to 0.
  a.seek(kNaN);
  EXPECT_EQ(a.time, 0.0f);
}

// None of these lengths can be divided into laps, so looping and the random start are both turned
// off although flags and clip ask for them. The first update ends the clip on its last keys.
TEST(Animator, ClipsWithoutAPlayableLengthEndAtTheFirstUpdate) {
  for (float length : {0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(length);
    auto s = make_skeleton({"root", "child"});
    auto c = turning_clip(1);
    c->length = length;
    c->add_event(0, "start");
    c->add_event(5, "middle");
    Animator a;
    SignalLog log(a);
    a.play(s.get(), c, "broken", "broken", PLAY_LOOP | PLAY_RANDOM_START);
    EXPECT_EQ(a.loop, 0);
    EXPECT_EQ(a.time, 0.0f);
    std::vector<std::string> generic, events;
    EXPECT_FALSE(a.update(5, &generic, &events));
    EXPECT_EQ(log.finished.size(), 1u);
    // Not even the event at frame 0 is reported, because the clip ends in this same update.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(a.time, 0.0f);
    expect_near(s->get_bone(1)->pose_matrix, pose_of(about_y(90), {10, 0, 0}));
    EXPECT_FALSE(a.update(5, &generic, &events));
    EXPECT_EQ(log.finished.size(), 1u);
    a.seek(3);
    // With no usable length, there is no time other than 0 to seek to.
    EXPECT_EQ(a.time, 0.0f);
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(is_finite(s->get_bone(i)->pose_matrix));
      EXPECT_TRUE(is_finite(s->get_bone(i)->posed_local_matrix));
    }
  }
}

TEST(Animator, KeyArraysOfDifferentLengthsAreWalkedOverTheShorter) {
  auto s = make_skeleton({"root", "child"});
  auto c = channel("child", {{0, about_y(0), {0, 0, 0}}, {10, about_y(90), {10, 0, 0}}});
  // A third rotation key at 20 without a position key to go with it. Walking by the longer array
  // would read past the end of the positions.
  c->rotation_keys.push_back({20, 1, 0, 0, 0});
  Animator a;
  a.play(s.get(), clip({c}, 30, 1, 1), "uneven", "uneven", PLAY_FROM_FIRST_KEYS);
  // 20 steps of 3.7 make 74 units, so the loop of length 30 is crossed twice.
  for (int i = 0; i < 20; ++i) {
    a.update(3.7f);
    ASSERT_TRUE(is_finite(s->get_bone(1)->pose_matrix));
  }
  // Past the end, an unlooped play holds the last key both arrays have.
  a.prepare(clip({c}, 30), "uneven", "uneven", PLAY_FROM_FIRST_KEYS);
  a.start_play();
  a.update(25);
  // 25 + 10 passes the end at 30. The pose held is that of the second keys, at 10, not the
  // rotation at 20.
  a.update(10);
  expect_near(s->get_bone(1)->pose_matrix, pose_of(about_y(90), {10, 0, 0}));
  // An empty array leaves the track unbound.
  c->position_keys.clear();
  a.prepare(clip({c}, 30), "empty", "empty", PLAY_FROM_FIRST_KEYS);
  EXPECT_EQ(a.tracks[1].active, 0);
  EXPECT_EQ(a.tracks[1].channel, nullptr);
}

TEST(Animator, NotANumberInKeyTimesOrStepsLeavesFinitePoses) {
  auto s = make_skeleton({"root", "child"});
  // Comparisons with NaN are false, so the middle key is neither before nor after any time and a
  // search through the keys can't place it.
  auto c = channel(
      "child",
      {{0, about_y(0), {0, 0, 0}}, {kNaN, about_y(45), {5, 0, 0}}, {10, about_y(90), {10, 0, 0}}});
  Animator a;
  a.play(s.get(), clip({c}, 12, 1, 1), "nan", "nan", PLAY_FROM_FIRST_KEYS);
  // NaN and infinity would stay in a running sum for good, so the time is checked after each step,
  // with ordinary steps in between to show that playing goes on.
  for (float step : {1.0f, kNaN, 3.0f, std::numeric_limits<float>::infinity(), 4.0f, 5.0f,
                     -std::numeric_limits<float>::infinity(), 6.0f}) {
    a.update(step);
    ASSERT_TRUE(std::isfinite(a.time));
    ASSERT_TRUE(is_finite(s->get_bone(1)->pose_matrix)) << "time " << a.time;
  }
  // Going through the keys by seek() has to cope with the same middle key.
  a.seek(5);
  EXPECT_TRUE(is_finite(s->get_bone(1)->pose_matrix));
}

}  // namespace
