/*
 * Runs a base clip and an overlay clip on the same skeleton and mixes them bone by bone. Animator
 * 0 is the base and animator 1 the overlay; their updates only sample, and the blends write the
 * bones at the end of update. A clip that cannot start at once waits in its channel's single
 * request slot, with a trigger number that says which event may start it. overlay_state decides
 * whether the overlay's time runs, how it is weighted and when waiting requests move on, so it has
 * to change together with the fade fields.
 */
#include "core_engine/graphics/engine3d/animation/c_animation_system.h"

#include <algorithm>
#include <cmath>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/animation/bone_track.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"

namespace {

// Overlay requests always wait to be started by a fade or the end of the
// playing overlay.
constexpr int32_t kOverlayTrigger = 1;
constexpr int32_t kOverlayPriority = 50;

}  // namespace

CAnimationSystem::CAnimationSystem() = default;

void CAnimationSystem::set_skeleton(Skeleton* target) {
  if (target == skeleton) return;
  skeleton = target;
  // The blends point into the animators' track arrays, which the loop below rebuilds.
  blends.clear();
  // With writes_bone 0 the tracks leave the bones to the blends.
  for (Animator& a : animators) a.set_skeleton(target, 0);
  if (!target) return;
  const uint32_t count = target->get_bone_count();
  blends.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    blends[i].bone = target->get_bone(i);
    blends[i].base_track = &animators[0].tracks[i];
    blends[i].overlay_track = &animators[1].tracks[i];
  }
}

void CAnimationSystem::play(Skeleton* target, int32_t channel, const CountedPtr<Animation>& clip,
                            const std::string& clip_name, const std::string& generic, int32_t flags,
                            int32_t priority) {
  if (target != skeleton) set_skeleton(target);
  play_on_channel(channel, clip, clip_name, generic, flags, priority);
}

void CAnimationSystem::play_on_channel(int32_t channel, const CountedPtr<Animation>& clip,
                                       const std::string& clip_name, const std::string& generic,
                                       int32_t flags, int32_t priority) {
  if (!clip) return;
  const int32_t c = channel_index(channel);
  // Asking again for the clip that is already waiting keeps the waiting request and leaves
  // `paused` as it is.
  if (requests[c].pending && requests[c].name == clip_name) return;
  if (c == 0) {
    play_base(clip, clip_name, generic, flags, priority);
  } else {
    play_overlay(clip, clip_name, generic, flags);
  }
  paused = 0;
}

// The first test that holds picks the trigger to wait for: 2 starts only after an overlay has
// faded out, 0 once the base is not playing, 1 at the end of a fade or once the base is not
// playing. Priorities compare strictly: against a current priority of 10, a request with 5 waits
// and one with 10 interrupts.
void CAnimationSystem::play_base(const CountedPtr<Animation>& clip, const std::string& clip_name,
                                 const std::string& generic, int32_t flags, int32_t priority) {
  const PendingRequest& overlay = requests[1];
  if ((flags & PLAY_PROTECTED) && overlay.pending && (overlay.flags & PLAY_PROTECTED)) {
    enqueue(0, clip, clip_name, generic, flags, 2, priority, true);
  } else if ((flags & PLAY_ENQUEUE) || current_priority[0] > priority) {
    enqueue(0, clip, clip_name, generic, flags, 0, priority, true);
  } else if (overlay_state == FADING_IN || overlay_state == FADING_OUT) {
    enqueue(0, clip, clip_name, generic, flags, 1, priority, true);
  } else {
    Animator& base = animators[0];
    base.prepare(clip, clip_name, generic, flags);
    base.start_play();
    current_priority[0] = priority;
    current_flags[0] = flags;
  }
}

void CAnimationSystem::play_overlay(const CountedPtr<Animation>& clip, const std::string& clip_name,
                                    const std::string& generic, int32_t flags) {
  PendingRequest& queued = requests[1];
  if (queued.pending) {
    const std::string dropped = queued.generic_name;
    request_dropped[1].emit(dropped, 1);
  }
  if (current_flags[0] & PLAY_PROTECTED) {
    // The record's flags count even when that request has already started.
    if (!(queued.flags & PLAY_PROTECTED)) {
      enqueue(1, clip, clip_name, generic, flags, kOverlayTrigger, kOverlayPriority, false);
    }
    return;
  }
  Animator& overlay = animators[1];
  if (!overlay.is_playing()) {
    begin_fade(clip.get(), FADING_IN);
    current_flags[1] = flags;
    // The first keys are forced because the overlay's tracks may still hold the pose of an earlier
    // overlay. Overlay time stands still until the fade is over, so this is the pose that fades
    // in.
    overlay.prepare(clip, clip_name, generic, flags | PLAY_FROM_FIRST_KEYS);
    overlay.start_play();
    return;
  }
  const bool queued_protected = queued.pending && (queued.flags & PLAY_PROTECTED);
  if (flags & PLAY_ENQUEUE) {
    if (!queued.pending) {
      enqueue(1, clip, clip_name, generic, flags, kOverlayTrigger, kOverlayPriority, false);
      return;
    }
    if (!queued_protected && clip.get() != overlay.animation.get()) {
      enqueue(1, clip, clip_name, generic, flags, kOverlayTrigger, kOverlayPriority, false);
      return;
    }
  }
  const CountedPtr<Animation> playing = overlay.animation;
  // The fade out takes the blend time of the clip that is ending. finish leaves the tracks posed,
  // so its last pose is there to fade.
  begin_fade(playing.get(), FADING_OUT);
  overlay.finish();
  if (!queued_protected) {
    enqueue(1, clip, clip_name, generic, flags, kOverlayTrigger, kOverlayPriority, false);
  }
}

// There is one slot per channel, so a new request replaces the waiting one. play_overlay passes
// false for signal_drop because it has already emitted the signal itself.
void CAnimationSystem::enqueue(int32_t channel, const CountedPtr<Animation>& clip,
                               const std::string& clip_name, const std::string& generic,
                               int32_t flags, int32_t trigger, int32_t priority, bool signal_drop) {
  PendingRequest& queued = requests[channel];
  if (signal_drop && queued.pending) {
    const std::string dropped = queued.generic_name;
    request_dropped[channel].emit(dropped, channel);
  }
  queued.pending = 1;
  queued.name = clip_name;
  queued.generic_name = generic;
  queued.animation = clip;
  queued.flags = flags;
  queued.trigger = trigger;
  queued.priority = priority;
}

bool CAnimationSystem::start_pending(int32_t trigger, int32_t channel, bool start_now) {
  const int32_t c = channel_index(channel);
  PendingRequest& queued = requests[c];
  if (!queued.pending || queued.trigger != trigger) return false;
  // A handler of the animator's signals may queue the next request; this
  // one is no longer waiting by then.
  const PendingRequest request = queued;
  queued.pending = 0;
  Animator& a = animators[c];
  a.prepare(request.animation, request.name, request.generic_name, request.flags);
  current_priority[c] = request.priority;
  current_flags[c] = request.flags;
  if (start_now) a.start_play();
  return true;
}

bool CAnimationSystem::update(float elapsed_ms, std::vector<std::string>* generic_names,
                              std::vector<std::string>* event_names) {
  if (!skeleton) return false;
  if (paused) return true;
  const float e = std::isfinite(elapsed_ms) ? elapsed_ms : 0.0f;

  if (speed_changing) {
    // The ramp runs on unscaled time. Going from speed 1 to 2 over 200 ms, the first 50 ms give g
    // = 0.25 and a speed of 1.25.
    speed_elapsed += e;
    if (speed_elapsed >= speed_duration) {
      speed_elapsed = speed_duration;
      speed_changing = 0;
    }
    const float g = speed_duration > 0.0f ? speed_elapsed / speed_duration : 0.0f;
    speed = g * target_speed + (1.0f - g) * start_speed;
  }
  float step = speed * CLIP_TIME_PER_MS * e;
  // A speed that is not a number would carry into every later time.
  if (!std::isfinite(step)) step = 0.0f;
  elapsed_total += step;

  if (!animators[0].update(step, generic_names, event_names)) {
    if (!start_pending(1, 0, true)) start_pending(0, 0, true);
  }

  if (overlay_state == OVERLAY_ACTIVE) {
    Animator& overlay = animators[1];
    if (!overlay.update(step, generic_names, event_names)) {
      PendingRequest& queued = requests[1];
      if (!queued.pending) {
        const CountedPtr<Animation> ended = overlay.animation;
        begin_fade(ended.get(), FADING_OUT);
      } else {
        // The next overlay follows without a fade: the state stays active and, unless its flags
        // force the first keys, its tracks travel on from the pose they have reached.
        const PendingRequest request = queued;
        queued.pending = 0;
        overlay.prepare(request.animation, request.name, request.generic_name, request.flags);
        overlay.start_play();
      }
    }
  }
  // Comes after the overlay's update, so a fade begun there already uses up this step.
  if (overlay_state == FADING_IN || overlay_state == FADING_OUT) fade_step(step);

  for (BoneBlend& b : blends) b.apply(blend_weight, overlay_state);
  return animators[0].is_playing();
}

// The weight runs from 1 to 0 in both directions, and the state tells the blends how to read it:
// at 0.25 an overlay fading in counts 0.75 and one fading out 0.25.
void CAnimationSystem::begin_fade(const Animation* clip, int32_t state) {
  blend_duration = blend_remaining = clip ? clip->blend_time : 0.0f;
  blend_weight = 1.0f;
  overlay_state = state;
}

void CAnimationSystem::fade_step(float step) {
  // `step` is already scaled by the speed, so a fade slows down with the clips and stands still at
  // speed 0.
  blend_remaining -= step;
  // A duration of 0, below 0 or not a number has no fade to run: it ends
  // here rather than dividing by it.
  if (blend_duration > 0.0f) {
    const float w = blend_remaining / blend_duration;
    blend_weight = std::isnan(w) ? 0.0f : std::clamp(w, 0.0f, 1.0f);
  } else {
    blend_weight = 0.0f;
  }
  if (blend_weight != 0.0f) return;
  if (overlay_state == FADING_OUT) {
    end_fade_out();
  } else {
    end_fade_in();
  }
}

void CAnimationSystem::end_fade_in() {
  overlay_state = OVERLAY_ACTIVE;
  // Does nothing for an overlay that play_overlay has started; one that end_fade_out only prepared
  // begins here.
  animators[1].start_play();
  start_pending(1, 0, true);
}

void CAnimationSystem::end_fade_out() {
  overlay_state = OVERLAY_NONE;
  PendingRequest& queued = requests[1];
  if (!queued.pending) {
    // Only when no further overlay is waiting may a base request held back by this one begin.
    if (requests[0].pending && !start_pending(2, 0, true)) start_pending(1, 0, true);
    return;
  }
  const PendingRequest request = queued;
  queued.pending = 0;
  // Prepared but not started; end_fade_in starts it when the fade is over.
  animators[1].prepare(request.animation, request.name, request.generic_name, request.flags);
  begin_fade(request.animation.get(), FADING_IN);
}

bool CAnimationSystem::set_speed(float new_speed, float duration) {
  if (duration > 0.0f) {
    target_speed = new_speed;
    speed_duration = duration;
    speed_elapsed = 0.0f;
    // Taken from the present speed, so a ramp that replaces a running one goes on without a jump.
    start_speed = speed;
    speed_changing = 1;
    return true;
  }
  speed = new_speed;
  speed_changing = 0;
  return false;
}

void CAnimationSystem::stop_animation(int32_t channel) {
  Animator& overlay = animators[1];
  if (channel == 0) {
    overlay.stop();
    animators[0].stop();
    return;
  }
  if (!overlay.is_playing()) {
    overlay_state = OVERLAY_NONE;
    return;
  }
  const CountedPtr<Animation> playing = overlay.animation;
  begin_fade(playing.get(), FADING_OUT);
  overlay.stop();
  // Cleared after the signal, so an overlay request queued by a `stopped` handler is dropped too.
  requests[1].pending = 0;
}

void CAnimationSystem::reset() {
  for (Animator& a : animators) a.reset();
  blends.clear();
  // Without this, set_skeleton would take the same skeleton as already set and build no tracks.
  skeleton = nullptr;
  for (PendingRequest& r : requests) r.pending = 0;
  overlay_state = OVERLAY_NONE;
  blend_duration = 1.0f;
  blend_remaining = 0.0f;
  blend_weight = 0.0f;
  speed_changing = 0;
  speed = target_speed = start_speed = kInitialSpeed;
  speed_elapsed = kInitialSpeedElapsed;
  speed_duration = 0.0f;
}

const std::string& CAnimationSystem::get_current_animation(int32_t channel) const {
  return animators[channel_index(channel)].name;
}

// Still set after the clip has ended, when get_current_animation gives an empty name.
const std::string& CAnimationSystem::get_current_generic_animation(int32_t channel) const {
  return animators[channel_index(channel)].generic_name;
}

bool CAnimationSystem::is_animation_enabled(int32_t channel) const {
  return animators[channel_index(channel)].is_playing();
}

void CAnimationSystem::seek(int32_t channel, float t) {
  // Poses the bones from this channel alone; the next update that is not paused mixes both
  // channels again.
  animators[channel_index(channel)].seek(t);
}
