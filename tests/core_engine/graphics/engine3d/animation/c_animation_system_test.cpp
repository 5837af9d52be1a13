/*
 * Drives the animation system with small hand-made clips and checks its signals, its queued
 * requests and the bone poses it writes. Scripted sequences compare the fired signals and a
 * one-line state summary after each step, while the direct tests read poses, blend weights and
 * speed. In the sequences channel 0 carries a base clip that poses all three bones, and channel 1
 * an overlay that moves only the child. The expected values show overlay_state as 0 without an
 * overlay, 1 while it fades in, 3 while it plays and 2 while it fades out.
 */
#include "core_engine/graphics/engine3d/animation/c_animation_system.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/vector3d.h"
#include "tests/core_engine/graphics/engine3d/animation/clip_builder.h"
#include "tests/support/matrix_checks.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Update times are written in clip time.
float ms(float clip_time) {
  // At speed 1, update(ms(t)) advances a clip by t, so the tests can be read against clip lengths
  // and blend times.
  return clip_time / CLIP_TIME_PER_MS;
}

// root with two children, "child" and "other".
std::unique_ptr<Skeleton> make_skeleton() {
  // The tests address bones by position in this list: 0 is root, 1 is child, 2 is other.
  const std::vector<std::string> names = {"root", "child", "other"};
  auto s = std::make_unique<Skeleton>(static_cast<uint32_t>(names.size()));
  for (const std::string& n : names) {
    auto b = std::make_unique<Bone>();
    b->set_name(n);
    Matrix4D local;
    local.set_translation({0, 1, 0});
    b->set_local_matrix(local);
    s->add_bone(std::move(b));
  }
  // Parents can be linked only once the bones are in the skeleton, because the skeleton owns them
  // by then and hands out plain pointers.
  for (uint32_t i = 1; i < names.size(); ++i) s->get_bone(i)->set_parent(s->get_bone(0));
  s->update();
  return s;
}

Quaternion about(const Vector3D& axis, float degrees) {
  // A quaternion holds half the angle, hence 360 instead of 180: 90 degrees gives pi / 4. The axis
  // must have length 1 for the result to be a unit quaternion.
  const float half = degrees * kPi / 360.0f;
  const float s = std::sin(half);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

using clip_builder::channel;
using clip_builder::clip;
using clip_builder::Key;

// The base pose: every bone held still, each in its own pose.
const Quaternion kRootTurn = about({1, 0, 0}, 30);
// The bones get different turns, so a pose written to the wrong bone fails the comparison.
const Quaternion kChildTurn = about({1, 0, 0}, 60);
const Quaternion kOtherTurn = about({0, 0, 1}, 45);
const Vector3D kChildPlace{1, 2, 3};

CountedPtr<Animation> base_clip(float length) {
  // Both keys carry the same pose, so the expected base pose does not depend on how far the clip
  // has run.
  auto held = [length](const std::string& bone, const Quaternion& q, const Vector3D& p) {
    return channel(bone, {{0, q, p}, {length, q, p}});
  };
  return clip({held("root", kRootTurn, {}), held("child", kChildTurn, kChildPlace),
               held("other", kOtherTurn, {})},
              length, 0);
}

// The overlay moves only the child: turned about y, sliding from x 10 to 14
// over a clip of length 4.
const Quaternion kOverlayTurn = about({0, 1, 0}, 90);
// At the default length x equals 10 plus the clip time, so a pose tells how far the overlay has
// advanced. A length of 8 halves that rate.
CountedPtr<Animation> overlay_clip(float blend_time, float length = 4) {
  return clip(
      {channel("child", {{0, kOverlayTurn, {10, 0, 0}}, {length, kOverlayTurn, {14, 0, 0}}})},
      length, blend_time);
}

Matrix4D pose_of(const Quaternion& q, const Vector3D& position) {
  Matrix4D m;
  m.load_rotate(q);
  m.set_translation(position);
  return m;
}

Matrix4D blend_of(const Quaternion& qa, const Vector3D& pa, const Quaternion& qb,
                  const Vector3D& pb, float f) {
  // Rotation is blended along the arc and position along a straight line. The weight f counts
  // towards the second pose: 0 gives the first, 1 the second.
  Quaternion q;
  q.slerp(qa, qb, f);
  return pose_of(q, {pa.x + (pb.x - pa.x) * f, pa.y + (pb.y - pa.y) * f, pa.z + (pb.z - pa.z) * f});
}

// The signals of the system and its animators, in order, as text.
struct SignalLog {
  explicit SignalLog(CAnimationSystem& s) {
    for (int c = 0; c < 2; ++c) {
      hook(s.request_dropped[c], "dropped");
      hook(s.animators[c].started, "started");
      hook(s.animators[c].stopped, "stopped");
      hook(s.animators[c].finished, "finished");
    }
  }
  void hook(CAnimationSystem::Signal& signal, const std::string& what) {
    // The callback keeps a pointer to this log, so the log must not be moved or destroyed while
    // the signals can still fire.
    signal.connect([this, what](const std::string& n, int32_t c) {
      lines.push_back(what + " " + n + " " + std::to_string(c));
    });
  }
  // Hands over the collected lines and leaves the list empty, so each step is compared with its
  // own signals only.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;
};

// The system's request bookkeeping as one line.
std::string describe(const CAnimationSystem& s) {
  // A waiting request prints as name/trigger, an empty queue as "-". In the sequences, trigger 0
  // waits for the base clip to end. Trigger 1 on the base channel waits for the overlay's fade-in
  // to end, and trigger 2 for the overlay to be gone.
  auto queued = [&s](int c) {
    const PendingRequest& r = s.requests[c];
    return r.pending ? r.generic_name + "/" + std::to_string(r.trigger) : std::string("-");
  };
  // The name is printed only while the channel is enabled. An overlay that has ended therefore
  // shows "-" even though its fade-out is still running.
  const std::string base = s.is_animation_enabled(0) ? s.get_current_generic_animation(0) : "-";
  const std::string overlay = s.is_animation_enabled(1) ? s.get_current_generic_animation(1) : "-";
  return "base=" + base + " prio=" + std::to_string(s.current_priority[0]) +
         " flags=" + std::to_string(s.current_flags[0]) + " queue=" + queued(0) +
         " overlay=" + overlay + " state=" + std::to_string(s.overlay_state) +
         " oqueue=" + queued(1) + " paused=" + std::to_string(s.paused);
}

// One step of a sequence: a play request, an update, or pausing and
// resuming, with the signals it fires and the state after it.
struct Step {
  enum Kind { PLAY, UPDATE, PAUSE, RESUME } kind;
  int32_t channel = 0;
  std::string generic;  // the clip: see clip_for
  int32_t flags = 0;
  int32_t priority = 50;
  float time = 0;  // clip time of an update
  std::vector<std::string> signals;
  std::string state;
};

Step play(int32_t channel, const std::string& generic, int32_t flags, int32_t priority,
          std::vector<std::string> signals, std::string state) {
  // The helpers fill Step by position, so reordering its fields means changing all four of them.
  return {Step::PLAY, channel, generic, flags, priority, 0, std::move(signals), std::move(state)};
}
Step update(float time, std::vector<std::string> signals, std::string state) {
  return {Step::UPDATE, 0, "", 0, 0, time, std::move(signals), std::move(state)};
}
Step pause(std::string state) {
  return {Step::PAUSE, 0, "", 0, 0, 0, {}, std::move(state)};
}
Step resume(std::string state) {
  return {Step::RESUME, 0, "", 0, 0, 0, {}, std::move(state)};
}

struct Sequence {
  const char* label;
  std::vector<Step> steps;
};

// Base clips are named by capitals A to Q (length 10), overlays start with
// O (length 4, blend time 2); "none" has no clip.
CountedPtr<Animation> clip_for(const std::string& generic) {
  // The cache returns the same Animation object each time a name is used. This matters to the
  // steps that request a clip which is already playing or waiting.
  static std::map<std::string, CountedPtr<Animation>> clips;
  // Returns before the map is touched; the null clip stands for a request that the system has to
  // ignore.
  if (generic == "none") return {};
  auto& c = clips[generic];
  if (!c) c = generic[0] == 'O' ? overlay_clip(2) : base_clip(10);
  return c;
}

void run(const Sequence& sequence) {
  SCOPED_TRACE(sequence.label);
  // Each sequence starts from a new system. The skeleton is declared first so that it outlives the
  // system, which is given a plain pointer to it.
  auto skeleton = make_skeleton();
  CAnimationSystem s;
  s.set_skeleton(skeleton.get());
  // Connected before the first step, so the first started signal is recorded too.
  SignalLog log(s);
  for (size_t i = 0; i < sequence.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = sequence.steps[i];
    switch (step.kind) {
      case Step::PLAY:
        // The full and generic names differ on purpose: signals and state are expected to carry
        // the generic one.
        s.play_on_channel(step.channel, clip_for(step.generic), step.generic + "_full",
                          step.generic, step.flags, step.priority);
        break;
      case Step::UPDATE:
        s.update(ms(step.time));
        break;
      case Step::PAUSE:
        s.stop();
        break;
      case Step::RESUME:
        s.play();
        break;
    }
    EXPECT_EQ(log.take(), step.signals);
    EXPECT_EQ(describe(s), step.state);
  }
}

constexpr int32_t kNoLoop = PLAY_NO_LOOP;

TEST(CAnimationSystem, BaseRequests) {
  // Base clips last 10, so two updates of 5 end A, and the waiting clip starts within that same
  // update. In the second sequence C waits despite its higher priority because it is enqueued, and
  // the update made while paused does not count: A still needs 5 + 5 after the resume. In the
  // third, the overlay's blend time of 2 is used up by 1 + 1, which releases B. The flags are
  // sums: 72 is 8 for no loop plus 64 for enqueue.
  const std::vector<Sequence> sequences = {
      {"a lower priority waits until the running clip stops playing",
       {play(0, "A", kNoLoop, 50, {"started A 0"},
             "base=A prio=50 flags=8 queue=- overlay=- state=0 oqueue=- paused=0"),
        play(0, "B", kNoLoop, 40, {},
             "base=A prio=50 flags=8 queue=B/0 overlay=- state=0 oqueue=- paused=0"),
        update(5, {}, "base=A prio=50 flags=8 queue=B/0 overlay=- state=0 oqueue=- paused=0"),
        update(5, {"finished A 0", "started B 0"},
               "base=B prio=40 flags=8 queue=- overlay=- state=0 oqueue=- paused=0")}},
      {"an enqueued request replaces the waiting one; ignored requests leave a pause",
       {play(0, "A", kNoLoop, 50, {"started A 0"},
             "base=A prio=50 flags=8 queue=- overlay=- state=0 oqueue=- paused=0"),
        play(0, "B", kNoLoop, 40, {},
             "base=A prio=50 flags=8 queue=B/0 overlay=- state=0 oqueue=- paused=0"),
        play(0, "C", kNoLoop | PLAY_ENQUEUE, 60, {"dropped B 0"},
             "base=A prio=50 flags=8 queue=C/0 overlay=- state=0 oqueue=- paused=0"),
        pause("base=A prio=50 flags=8 queue=C/0 overlay=- state=0 oqueue=- paused=1"),
        play(0, "C", 0, 90, {},
             "base=A prio=50 flags=8 queue=C/0 overlay=- state=0 oqueue=- paused=1"),
        play(0, "none", 0, 90, {},
             "base=A prio=50 flags=8 queue=C/0 overlay=- state=0 oqueue=- paused=1"),
        update(5, {}, "base=A prio=50 flags=8 queue=C/0 overlay=- state=0 oqueue=- paused=1"),
        resume("base=A prio=50 flags=8 queue=C/0 overlay=- state=0 oqueue=- paused=0"),
        update(5, {}, "base=A prio=50 flags=8 queue=C/0 overlay=- state=0 oqueue=- paused=0"),
        update(5, {"finished A 0", "started C 0"},
               "base=C prio=60 flags=72 queue=- overlay=- state=0 oqueue=- paused=0")}},
      {"a request during an overlay fade-in starts when the fade-in ends",
       {play(0, "A", PLAY_LOOP, 50, {"started A 0"},
             "base=A prio=50 flags=4 queue=- overlay=- state=0 oqueue=- paused=0"),
        play(1, "O", 0, 0, {"started O 1"},
             "base=A prio=50 flags=4 queue=- overlay=O state=1 oqueue=- paused=0"),
        play(0, "B", kNoLoop, 60, {},
             "base=A prio=50 flags=4 queue=B/1 overlay=O state=1 oqueue=- paused=0"),
        update(1, {}, "base=A prio=50 flags=4 queue=B/1 overlay=O state=1 oqueue=- paused=0"),
        // Replacing the playing clip reports it stopped, under the new name.
        update(1, {"stopped B 0", "started B 0"},
               "base=B prio=60 flags=8 queue=- overlay=O state=3 oqueue=- paused=0")}},
  };
  for (const Sequence& s : sequences) run(s);
}

TEST(CAnimationSystem, OverlayRequests) {
  // O2 is requested while O1 plays, so O1 is reported finished at once and fades out over 1 + 1.
  // The next 2 are the fade-in of O2, whose started signal comes only at the end. O1 had no
  // overlay before it, so it was reported started on request. An enqueued clip leaves the playing
  // one alone, and a newer one replaces it in the queue, as O4 does with O3.
  run({"a new overlay fades the playing one out, then fades in; enqueued ones wait",
       {play(0, "A", PLAY_LOOP, 50, {"started A 0"},
             "base=A prio=50 flags=4 queue=- overlay=- state=0 oqueue=- paused=0"),
        play(1, "O1", 0, 0, {"started O1 1"},
             "base=A prio=50 flags=4 queue=- overlay=O1 state=1 oqueue=- paused=0"),
        update(2, {}, "base=A prio=50 flags=4 queue=- overlay=O1 state=3 oqueue=- paused=0"),
        play(1, "O2", 0, 0, {"finished O1 1"},
             "base=A prio=50 flags=4 queue=- overlay=- state=2 oqueue=O2/1 paused=0"),
        update(1, {}, "base=A prio=50 flags=4 queue=- overlay=- state=2 oqueue=O2/1 paused=0"),
        // Prepared at the end of the fade-out, started at the end of the
        // fade-in.
        update(1, {}, "base=A prio=50 flags=4 queue=- overlay=- state=1 oqueue=- paused=0"),
        update(2, {"started O2 1"},
               "base=A prio=50 flags=4 queue=- overlay=O2 state=3 oqueue=- paused=0"),
        play(1, "O3", PLAY_ENQUEUE, 0, {},
             "base=A prio=50 flags=4 queue=- overlay=O2 state=3 oqueue=O3/1 paused=0"),
        play(1, "O4", PLAY_ENQUEUE, 0, {"dropped O3 1"},
             "base=A prio=50 flags=4 queue=- overlay=O2 state=3 oqueue=O4/1 paused=0"),
        // The playing clip again: it fades out and comes back after.
        play(1, "O2", PLAY_ENQUEUE, 0, {"dropped O4 1", "finished O2 1"},
             "base=A prio=50 flags=4 queue=- overlay=- state=2 oqueue=O2/1 paused=0")}});
}

constexpr int32_t kProtected = PLAY_PROTECTED;

TEST(CAnimationSystem, ProtectedRequests) {
  // The value 260 is 4 for loop plus 256 for protected. In the second sequence O1 has length 4, so
  // 3 + 1 ends it, and O2 takes over without any fade. O2 ends after another 3 + 1; that last step
  // of 1 also counts towards the fade-out of 2, so one more update of 1 completes it and lets Q
  // start. Q has trigger 2 and so stays queued through both overlays.
  const std::vector<Sequence> sequences = {
      {"a protected base clip holds overlays in the queue",
       {play(0, "P", PLAY_LOOP | kProtected, 50, {"started P 0"},
             "base=P prio=50 flags=260 queue=- overlay=- state=0 oqueue=- paused=0"),
        play(1, "O1", 0, 0, {},
             "base=P prio=50 flags=260 queue=- overlay=- state=0 oqueue=O1/1 paused=0"),
        play(1, "O2", kProtected, 0, {"dropped O1 1"},
             "base=P prio=50 flags=260 queue=- overlay=- state=0 oqueue=O2/1 paused=0"),
        play(1, "O3", 0, 0, {"dropped O2 1"},
             "base=P prio=50 flags=260 queue=- overlay=- state=0 oqueue=O2/1 paused=0"),
        update(3, {}, "base=P prio=50 flags=260 queue=- overlay=- state=0 oqueue=O2/1 paused=0")}},
      {"a protected base request waits behind a protected overlay",
       {play(0, "A", PLAY_LOOP, 50, {"started A 0"},
             "base=A prio=50 flags=4 queue=- overlay=- state=0 oqueue=- paused=0"),
        play(1, "O1", 0, 0, {"started O1 1"},
             "base=A prio=50 flags=4 queue=- overlay=O1 state=1 oqueue=- paused=0"),
        update(2, {}, "base=A prio=50 flags=4 queue=- overlay=O1 state=3 oqueue=- paused=0"),
        play(1, "O2", PLAY_ENQUEUE | kProtected, 0, {},
             "base=A prio=50 flags=4 queue=- overlay=O1 state=3 oqueue=O2/1 paused=0"),
        play(0, "Q", kProtected, 50, {},
             "base=A prio=50 flags=4 queue=Q/2 overlay=O1 state=3 oqueue=O2/1 paused=0"),
        update(3, {}, "base=A prio=50 flags=4 queue=Q/2 overlay=O1 state=3 oqueue=O2/1 paused=0"),
        // The protected overlay follows the first at once.
        update(1, {"finished O1 1", "started O2 1"},
               "base=A prio=50 flags=4 queue=Q/2 overlay=O2 state=3 oqueue=- paused=0"),
        update(3, {}, "base=A prio=50 flags=4 queue=Q/2 overlay=O2 state=3 oqueue=- paused=0"),
        update(1, {"finished O2 1"},
               "base=A prio=50 flags=4 queue=Q/2 overlay=- state=2 oqueue=- paused=0"),
        update(1, {"stopped Q 0", "started Q 0"},
               "base=Q prio=50 flags=256 queue=- overlay=- state=0 oqueue=- paused=0")}},
  };
  for (const Sequence& s : sequences) run(s);
}

// Loops a long base clip on a fresh skeleton and leaves the overlay channel free for the test. The
// skeleton member comes before the system, so it is built first and destroyed last.
struct OverlayFixture {
  OverlayFixture() {
    system.set_skeleton(skeleton.get());
    system.play_on_channel(0, base_clip(100), "base_full", "base", PLAY_LOOP, 50);
  }
  Bone& bone(uint32_t i) { return *skeleton->get_bone(i); }
  void expect_base_on(uint32_t i) {
    // The expected matrices are each bone's own pose: the child's does not include the turn of its
    // parent, the root.
    static const Matrix4D poses[] = {pose_of(kRootTurn, {}), pose_of(kChildTurn, kChildPlace),
                                     pose_of(kOtherTurn, {})};
    SCOPED_TRACE("bone " + std::to_string(i));
    expect_near(bone(i).pose_matrix, poses[i]);
  }
  std::unique_ptr<Skeleton> skeleton = make_skeleton();
  CAnimationSystem system;
};

TEST(CAnimationSystem, OverlayFadesInTakesOverAndFadesOut) {
  OverlayFixture f;
  CAnimationSystem& s = f.system;
  s.play_on_channel(1, overlay_clip(2), "wave_full", "wave", 0, 50);
  EXPECT_EQ(s.overlay_state, 1);
  // The weight is the part of the fade still to run. It starts at 1 and falls to 0.5 after 1 of
  // the blend time of 2.
  EXPECT_FLOAT_EQ(s.blend_weight, 1.0f);

  s.update(ms(1));
  EXPECT_EQ(s.overlay_state, 1);
  EXPECT_FLOAT_EQ(s.blend_weight, 0.5f);
  // Halfway between (1, 2, 3) and (10, 0, 0) the child stands at (5.5, 1, 1.5), with its rotation
  // halfway along the arc.
  expect_near(f.bone(1).pose_matrix,
              blend_of(kChildTurn, kChildPlace, kOverlayTurn, {10, 0, 0}, 0.5f));
  f.expect_base_on(0);
  f.expect_base_on(2);

  // The overlay did not advance during the fade: it starts from its first
  // keys.
  s.update(ms(1));
  EXPECT_EQ(s.overlay_state, 3);
  expect_near(f.bone(1).pose_matrix, pose_of(kOverlayTurn, {10, 0, 0}));
  s.update(ms(1));
  expect_near(f.bone(1).pose_matrix, pose_of(kOverlayTurn, {11, 0, 0}));
  f.expect_base_on(0);
  f.expect_base_on(2);

  // Brings the overlay to 1 + 2.5 = 3.5, still short of its length of 4.
  s.update(ms(2.5f));
  EXPECT_EQ(s.overlay_state, 3);
  // The clip ends; this update's step already counts towards the fade-out.
  s.update(ms(1));
  EXPECT_EQ(s.overlay_state, 2);
  EXPECT_FLOAT_EQ(s.blend_weight, 0.5f);
  // The overlay holds its last key at x 14 while it fades, so x is (1 + 14) / 2 = 7.5.
  expect_near(f.bone(1).pose_matrix,
              blend_of(kChildTurn, kChildPlace, kOverlayTurn, {14, 0, 0}, 0.5f));
  s.update(ms(0.5f));
  EXPECT_EQ(s.overlay_state, 2);
  s.update(ms(0.5f));
  EXPECT_EQ(s.overlay_state, 0);
  // Once the fade-out is over, the child has to be back on the base pose with nothing left of the
  // overlay.
  for (uint32_t i = 0; i < 3; ++i) f.expect_base_on(i);
}

TEST(CAnimationSystem, QueuedOverlayPlaysWhenTheOverlayEnds) {
  OverlayFixture f;
  CAnimationSystem& s = f.system;
  s.play_on_channel(1, overlay_clip(2), "wave_full", "wave", PLAY_NO_LOOP, 50);
  s.update(ms(2));
  ASSERT_EQ(s.overlay_state, 3);
  // A length of 8 sets this clip apart from the first, and the enqueue flag keeps it from cutting
  // the first one short.
  s.play_on_channel(1, overlay_clip(2, 8), "nod_full", "nod", PLAY_ENQUEUE, 50);
  EXPECT_EQ(s.get_current_generic_animation(1), "wave");
  s.update(ms(3));
  // 3 + 1 reaches the end of the first clip. The queued one takes over in the same update, so the
  // state stays 3 with no fade between them.
  s.update(ms(1));
  EXPECT_EQ(s.overlay_state, 3);
  EXPECT_EQ(s.get_current_generic_animation(1), "nod");
  // Channel 7 is outside the two that exist, and the name returned is the overlay's.
  EXPECT_EQ(s.get_current_animation(7), "nod_full");
  EXPECT_TRUE(s.is_animation_enabled(1));
  EXPECT_FALSE(s.requests[1].pending);
  // Only an overlay that starts at once sets the channel's flags.
  EXPECT_EQ(s.current_flags[1], PLAY_NO_LOOP);
}

TEST(CAnimationSystem, SpeedChangesOverItsDuration) {
  auto skeleton = make_skeleton();
  CAnimationSystem s;
  s.play(skeleton.get(), 0, base_clip(10000), "a_full", "a", PLAY_LOOP, 50);
  EXPECT_FLOAT_EQ(s.speed, 1.0f);
  // The result tells whether a gradual change was started. The duration is in milliseconds, so 250
  // of 500 gives 1 + (2 - 1) * 0.5 = 1.5.
  EXPECT_TRUE(s.set_speed(2, 500));
  s.update(250);
  EXPECT_FLOAT_EQ(s.speed, 1.5f);
  EXPECT_TRUE(s.speed_changing);
  // Time that is not a number does not move the transition.
  s.update(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(s.speed_elapsed, 250.0f);
  s.update(250);
  EXPECT_FLOAT_EQ(s.speed, 2.0f);
  EXPECT_FALSE(s.speed_changing);
  // Each update counts its whole step at the speed reached by the end of that step, not at an
  // average. The NaN update adds nothing.
  EXPECT_FLOAT_EQ(s.elapsed_total, (1.5f * 250 + 2.0f * 250) * CLIP_TIME_PER_MS);
  // A duration of 0 sets the speed at once, leaves no transition running and returns false.
  EXPECT_FALSE(s.set_speed(3, 0));
  EXPECT_FLOAT_EQ(s.speed, 3.0f);
  EXPECT_FALSE(s.speed_changing);

  s.reset();
  // After the reset there is no skeleton to animate, and update reports this by returning false.
  EXPECT_FALSE(s.update(16));
  EXPECT_FLOAT_EQ(s.speed, 1.0f);
  EXPECT_EQ(s.skeleton, nullptr);
  EXPECT_TRUE(s.blends.empty());
}

TEST(CAnimationSystem, PausedSystemChangesNothing) {
  auto skeleton = make_skeleton();
  Bone& child = *skeleton->get_bone(1);
  CAnimationSystem s;
  // The child turns 9 degrees per unit of clip time, so a wrongly counted step shows in its pose.
  auto turning = clip(
      {channel("child", {{0, about({0, 1, 0}, 0), {}}, {10, about({0, 1, 0}, 90), {}}})}, 10, 0, 1);
  s.play(skeleton.get(), 0, turning, "t_full", "t", 0, 50);
  s.update(ms(2));
  s.stop();
  const Matrix4D pose = child.pose_matrix;
  const float total = s.elapsed_total;
  // A paused update still returns true, but time, total and pose stay where they were.
  EXPECT_TRUE(s.update(ms(3)));
  expect_near(child.pose_matrix, pose);
  EXPECT_FLOAT_EQ(s.animators[0].time, 2.0f);
  EXPECT_FLOAT_EQ(s.elapsed_total, total);
  s.play();
  EXPECT_TRUE(s.update(ms(3)));
  // 2 before the pause plus 3 after it. The 3 passed while paused are not made up, so the turn is
  // 45 degrees.
  EXPECT_FLOAT_EQ(s.animators[0].time, 5.0f);
  expect_near(child.pose_matrix, pose_of(about({0, 1, 0}, 45), {}));
}

TEST(CAnimationSystem, StopAnimation) {
  struct Case {
    const char* label;
    int32_t channel;
    bool overlay_ended;  // the overlay clip has already run out, nothing queued
    std::vector<std::string> signals;
    int32_t state;
    bool overlay_queued;
  };
  // Stopping the overlay drops its queued clip without a dropped signal, while the base queue
  // survives in each case. An overlay that has already run out fires nothing and its fade is cut
  // off. Stopping the base also stops the overlay, overlay first, but leaves the state at 3 and
  // both queues filled.
  const std::vector<Case> cases = {
      {"overlay playing: fades out, queued overlay dropped", 1, false, {"stopped O 1"}, 2, false},
      {"overlay fading out: none at once", 1, true, {}, 0, false},
      {"base: overlay, then base", 0, false, {"stopped O 1", "stopped A 0"}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto skeleton = make_skeleton();
    CAnimationSystem s;
    s.set_skeleton(skeleton.get());
    s.play_on_channel(0, clip_for("A"), "A_full", "A", PLAY_LOOP, 50);
    // Enqueued behind a looping clip, B stays pending through the whole setup and shows that no
    // stop clears the base queue.
    s.play_on_channel(0, clip_for("B"), "B_full", "B", PLAY_ENQUEUE, 50);
    s.play_on_channel(1, clip_for("O"), "O_full", "O", 0, 50);
    s.update(ms(2));
    ASSERT_EQ(s.overlay_state, 3);
    if (c.overlay_ended) {
      // 3 + 1 runs the overlay to its end at 4. The last step also uses half of the fade-out, so
      // the stop arrives in the middle of it.
      s.update(ms(3));
      s.update(ms(1));
      ASSERT_EQ(s.overlay_state, 2);
    } else {
      s.play_on_channel(1, clip_for("O2"), "O2_full", "O2", PLAY_ENQUEUE, 50);
      ASSERT_TRUE(s.requests[1].pending);
    }
    // Created only after the setup, so that the signals fired by starting the clips are not
    // recorded.
    SignalLog log(s);
    s.stop_animation(c.channel);
    EXPECT_EQ(log.take(), c.signals);
    EXPECT_EQ(s.overlay_state, c.state);
    EXPECT_EQ(s.requests[1].pending, c.overlay_queued);
    EXPECT_TRUE(s.requests[0].pending);
    if (c.state == 2) {
      // The fade-out takes its length from the overlay's blend time and starts at full weight.
      EXPECT_FLOAT_EQ(s.blend_duration, 2.0f);
      EXPECT_FLOAT_EQ(s.blend_weight, 1.0f);
      s.update(ms(2));
      // The dropped overlay does not fade in.
      EXPECT_EQ(s.overlay_state, 0);
    }
  }
}

TEST(CAnimationSystem, FadesWithoutDurationEndAtOnce) {
  struct Case {
    float blend_time;
    float speed;
  };
  // With speed 0 and blend time 0 neither the elapsed time nor the duration is above zero, so
  // dividing one by the other would give NaN. A negative or NaN blend time must not keep the fade
  // from ending either.
  const std::vector<Case> cases = {{0, 0}, {-5, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend_time);
    OverlayFixture f;
    CAnimationSystem& s = f.system;
    s.set_speed(c.speed, 0);
    s.play_on_channel(1, overlay_clip(c.blend_time), "o_full", "o", 0, 50);
    s.update(ms(16));
    // A single update has to complete the fade-in, even at speed 0, where no clip time passes.
    EXPECT_EQ(s.overlay_state, 3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(is_finite(f.bone(i).pose_matrix)) << i;
    // The second update covers normal playback after the fade, where a bad weight left behind
    // would still reach the matrices.
    s.update(ms(16));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(is_finite(f.bone(i).pose_matrix)) << i;
  }
}

}  // namespace
