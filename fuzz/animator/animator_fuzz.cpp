#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/animation/animator.h"
#include "core_engine/graphics/engine3d/animation/c_animation_system.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/matrix4d.h"

namespace {

// Bounds within which every pose must come out finite.
constexpr float kBound = 1e6f;

// Reads the input front to back; past the end every value is 0. Tracks
// whether every float read so far lies within the bounds.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
  bool more() const { return at < size; }
  uint8_t u8() { return at < size ? data[at++] : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(u8()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Mostly small quarter steps, which meet keys and loop points; a tag of
  // 0xf0 or more is followed by any bit pattern, infinities and NaNs too.
  float value() {
    const uint8_t tag = u8();
    float f;
    if (tag < 0xf0) {
      f = static_cast<float>(static_cast<int>(tag) - 120) * 0.25f;
    } else {
      const int32_t bits = i32();
      std::memcpy(&f, &bits, sizeof f);
    }
    if (!(std::fabs(f) <= kBound)) bounded = false;
    return f;
  }
  std::string text() {
    std::string s;
    for (uint8_t n = u8() % 12; n > 0; --n) s += static_cast<char>(u8());
    return s;
  }

  bool bounded = true;

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr const char* kBoneNames[] = {"a", "b", "hair", "x"};

// A clip as the ANIMATION reader fills one: per channel, key arrays of
// their own lengths; then length, blend time, loop flag and events.
CountedPtr<Animation> read_clip(Bytes& in) {
  auto clip = CountedPtr<Animation>::adopt(new Animation());
  for (uint8_t n = in.u8() % 5; n > 0; --n) {
    auto channel = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
    channel->set_name(kBoneNames[in.u8() % 4]);
    for (uint8_t k = in.u8() % 12; k > 0; --k) {
      const float t = in.value();
      const float x = in.value(), y = in.value(), z = in.value(), w = in.value();
      channel->rotation_keys.push_back({t, x, y, z, w});
    }
    for (uint8_t k = in.u8() % 12; k > 0; --k) {
      const float t = in.value();
      const float x = in.value(), y = in.value(), z = in.value();
      channel->position_keys.push_back({t, x, y, z});
    }
    channel->enabled = in.u8() % 4 != 0;
    clip->channels.push_back(channel);
  }
  clip->rebuild_channel_map();
  clip->length = in.value();
  clip->blend_time = in.value();
  clip->loops = in.u8() & 1;
  for (uint8_t n = in.u8() % 5; n > 0; --n) clip->add_event(in.i32(), in.text());
  return clip;
}

std::unique_ptr<Skeleton> make_skeleton() {
  auto s = std::make_unique<Skeleton>(3);
  for (int i = 0; i < 3; ++i) {
    auto b = std::make_unique<Bone>();
    b->set_name(kBoneNames[i]);
    Matrix4D local;
    local.load_rotate_x(0.4f * static_cast<float>(i));
    local.set_translation({0.0f, 1.0f, 0.5f});
    b->set_local_matrix(local);
    s->add_bone(std::move(b));
  }
  s->get_bone(1)->set_parent(s->get_bone(0));
  s->get_bone(2)->set_parent(s->get_bone(1));
  return s;
}

bool finite(const Matrix4D& m) {
  for (float f : m.m) {
    if (!std::isfinite(f)) return false;
  }
  return true;
}

bool poses_finite(const Skeleton& skeleton) {
  for (uint32_t i = 0; i < skeleton.get_bone_count(); ++i) {
    const Bone& b = *skeleton.get_bone(i);
    if (!finite(b.pose_matrix) || !finite(b.posed_local_matrix)) return false;
  }
  return true;
}

constexpr int32_t kFlagBits[] = {PLAY_LOOP,    PLAY_NO_LOOP,         PLAY_RANDOM_START,
                                 PLAY_ENQUEUE, PLAY_FROM_FIRST_KEYS, PLAY_PROTECTED};
constexpr const char* kRequestNames[] = {"walk", "run", "wave", "nod"};

int32_t read_flags(Bytes& in) {
  const uint8_t bits = in.u8();
  int32_t flags = 0;
  for (size_t i = 0; i < std::size(kFlagBits); ++i) {
    if (bits & (1u << i)) flags |= kFlagBits[i];
  }
  return flags;
}

// Play requests, pauses, stops, seeks, speed changes and updates on an
// animation system driving a three-bone skeleton with the two clips.
void run_system(Bytes& in, const CountedPtr<Animation> (&clips)[2]) {
  auto skeleton = make_skeleton();
  CAnimationSystem system;
  system.set_skeleton(skeleton.get());
  std::vector<std::string> generic_names, event_names;
  for (int op = 0; op < 96 && in.more(); ++op) {
    switch (in.u8() % 10) {
      case 0:
      case 1: {
        const int32_t channel = in.u8() % 3;
        const uint8_t which = in.u8();
        // One clip in four is missing.
        const CountedPtr<Animation> clip =
            (which & 6) == 6 ? CountedPtr<Animation>() : clips[which & 1];
        const char* name = kRequestNames[in.u8() % 4];
        const int32_t flags = read_flags(in);
        system.play_on_channel(channel, clip, name, name, flags, in.u8() % 101);
        break;
      }
      case 2:
        system.stop();
        break;
      case 3:
        system.play();
        break;
      case 4:
        system.stop_animation(in.u8() % 3);
        break;
      case 5:
        system.seek(in.u8() % 3, in.value());
        break;
      case 6: {
        const float speed = in.value();
        system.set_speed(speed, in.value());
        break;
      }
      case 7:
      case 8: {
        const bool result = system.update(in.value(), &generic_names, &event_names);
        check(result || !system.paused);
        check(generic_names.size() == event_names.size());
        generic_names.clear();
        event_names.clear();
        break;
      }
      default:
        if (in.u8() & 1) {
          system.reset();
          check(!system.update(1.0f));
        }
        system.set_skeleton(skeleton.get());
        check(system.blends.size() == skeleton->get_bone_count());
        break;
    }
    check(system.overlay_state >= 0 && system.overlay_state <= 3);
    check(system.blend_weight >= 0.0f && system.blend_weight <= 1.0f);
    if (in.bounded) check(poses_finite(*skeleton));
  }
}

}  // namespace

// Input: two clips, then calls on an animator that plays them on a
// three-bone skeleton, as visual nodes and the animation system make them,
// or, with the high bit of the next byte set, calls on an animation system.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  Bytes in(data, size);
  CountedPtr<Animation> clips[2] = {read_clip(in), read_clip(in)};
  const uint8_t mode = in.u8();
  // The high bit drives an animation system instead.
  if (mode & 0x80) {
    run_system(in, clips);
    return 0;
  }
  auto skeleton = make_skeleton();
  Animator animator(mode & 1);
  int finished = 0;
  animator.finished.connect([&](const std::string&, int32_t) { ++finished; });
  animator.set_skeleton(skeleton.get(), in.u8() & 1);
  std::srand(in.u8());

  std::vector<std::string> generic_names, event_names;
  for (int op = 0; op < 64 && in.more(); ++op) {
    switch (in.u8() % 8) {
      case 0:
      case 1:
        animator.prepare(clips[in.u8() & 1], "clip", "generic", in.i32());
        check(animator.state == Animator::PREPARED);
        break;
      case 2:
        animator.start_play();
        break;
      case 3:
      case 4: {
        const int32_t state = animator.state;
        const int before = finished;
        const bool playing = animator.update(in.value(), &generic_names, &event_names);
        check(playing == (animator.state == Animator::PLAYING));
        check(generic_names.size() == event_names.size());
        // A clip that ends reports no events in its last step.
        if (state == Animator::PLAYING && finished > before) check(event_names.empty());
        generic_names.clear();
        event_names.clear();
        break;
      }
      case 5:
        animator.seek(in.value());
        check(!(animator.time > animator.length));
        break;
      case 6:
        if (in.u8() & 1) {
          animator.stop();
        } else {
          animator.finish();
        }
        break;
      default:
        skeleton->get_bone(in.u8() % 3)->used ^= 1;
        break;
    }
    check(std::isfinite(animator.length) && animator.length >= 0);
    if (in.bounded) {
      check(std::isfinite(animator.time));
      for (uint32_t i = 0; i < skeleton->get_bone_count(); ++i) {
        check(finite(skeleton->get_bone(i)->pose_matrix));
        check(finite(skeleton->get_bone(i)->posed_local_matrix));
      }
    }
  }
  return 0;
}
