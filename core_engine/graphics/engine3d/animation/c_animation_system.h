#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animator.h"
#include "core_engine/graphics/engine3d/animation/bone_blend.h"
#include "core_engine/graphics/engine3d/animation/pending_request.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class Skeleton;

// Drives a skeleton with two animators: channel 0 plays the base clip and
// channel 1 an overlay that fades in over the base, takes over the bones it
// animates and fades out again. Requests wait per channel by priority and
// start condition; the speed changes smoothly. The animators never write
// bones: the blend does, one BoneBlend per bone. Used by one thread.
class CAnimationSystem {
 public:
  enum OverlayState : int32_t {
    OVERLAY_NONE = 0,
    FADING_IN = 1,
    FADING_OUT = 2,
    OVERLAY_ACTIVE = 3
  };
  using Signal = sigc::signal<void, const std::string&, int32_t>;

  // Clips play at their authored rate.
  static constexpr float kInitialSpeed = 1.0f;
  static constexpr float kInitialSpeedElapsed = 0.0f;

  CAnimationSystem();
  CAnimationSystem(const CAnimationSystem&) = delete;
  CAnimationSystem& operator=(const CAnimationSystem&) = delete;

  // Binds both animators and rebuilds the blends when the skeleton differs.
  void set_skeleton(Skeleton* target);
  // set_skeleton, then play_on_channel.
  void play(Skeleton* target, int32_t channel, const CountedPtr<Animation>& clip,
            const std::string& clip_name, const std::string& generic, int32_t flags,
            int32_t priority);
  // Ignored without a clip or when it repeats the channel's queued name;
  // otherwise a base (channel 0) or overlay request, and the system runs.
  void play_on_channel(int32_t channel, const CountedPtr<Animation>& clip,
                       const std::string& clip_name, const std::string& generic, int32_t flags,
                       int32_t priority);
  void play_base(const CountedPtr<Animation>& clip, const std::string& clip_name,
                 const std::string& generic, int32_t flags, int32_t priority);
  void play_overlay(const CountedPtr<Animation>& clip, const std::string& clip_name,
                    const std::string& generic, int32_t flags);
  // Starts the channel's queued request when it waits with `trigger`.
  bool start_pending(int32_t trigger, int32_t channel, bool start_now);
  // Advances by `elapsed_ms` (not finite: 0) and poses every bone. False
  // without a skeleton; true while paused; otherwise whether the base plays.
  bool update(float elapsed_ms, std::vector<std::string>* generic_names = nullptr,
              std::vector<std::string>* event_names = nullptr);
  // With a duration above 0 moves to `new_speed` over that many ms (true);
  // otherwise sets it at once (false).
  bool set_speed(float new_speed, float duration);
  // 0: stops the overlay, then the base. 1: fades the overlay out.
  void stop_animation(int32_t channel);
  // Back to a new system without a skeleton.
  void reset();
  const std::string& get_current_animation(int32_t channel) const;
  const std::string& get_current_generic_animation(int32_t channel) const;
  bool is_animation_enabled(int32_t channel) const;
  void seek(int32_t channel, float t);
  // Pauses.
  void stop() { paused = 1; }
  // Resumes.
  void play() { paused = 0; }

  Skeleton* skeleton = nullptr;
  std::array<Animator, 2> animators{Animator(0), Animator(1)};
  std::array<PendingRequest, 2> requests;
  std::array<int32_t, 2> current_priority{0, 0};
  std::array<int32_t, 2> current_flags{0, 0};
  // (generic name of the replaced request, channel).
  std::array<Signal, 2> request_dropped;
  std::vector<BoneBlend> blends;
  uint8_t paused = 0;
  float elapsed_total = 0.0f;
  int32_t overlay_state = OVERLAY_NONE;
  // The overlay blend: weight = remaining / duration.
  float blend_duration = 1.0f;
  float blend_remaining = 0.0f;
  float blend_weight = 0.0f;
  uint8_t speed_changing = 0;
  float speed = kInitialSpeed;
  float target_speed = kInitialSpeed;
  float start_speed = kInitialSpeed;
  float speed_elapsed = kInitialSpeedElapsed;
  float speed_duration = 0.0f;

 private:
  static int32_t channel_index(int32_t channel) { return channel == 0 ? 0 : 1; }
  // Replaces the channel's queued request, after request_dropped for the
  // one it replaces when `signal_drop`.
  void enqueue(int32_t channel, const CountedPtr<Animation>& clip, const std::string& clip_name,
               const std::string& generic, int32_t flags, int32_t trigger, int32_t priority,
               bool signal_drop);
  // Fades from weight 1 over the blend time of `clip` (none: 0).
  void begin_fade(const Animation* clip, int32_t state);
  void fade_step(float step);
  void end_fade_in();
  void end_fade_out();
};
