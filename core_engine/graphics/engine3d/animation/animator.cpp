/*
 * Moves one clip's time forward on a skeleton and hands that time to one track per bone. A request
 * goes through prepare, which binds the tracks and settles length and looping, then start_play;
 * from then on update steps the tracks, reports events and either wraps the time or ends the clip.
 * Outside the playing state update does nothing. Signals go out as the last act of a change,
 * because a handler may call back and begin the next clip.
 */
#include "core_engine/graphics/engine3d/animation/animator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/math_functions.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Animator";
// The one bone that clips never move.
constexpr const char* kUnanimatedBone = "hair";
// Reported with a random start time that is not a number.
constexpr int kInvalidStartLine = 109;

// Ignores case but lowers only the bone's name, so kUnanimatedBone has to stay in lower case. Both
// strings must end together: "Hair" matches, "hair2" does not.
bool is_unanimated_bone(const char* bone_name) {
  const char* a = bone_name;
  const char* b = kUnanimatedBone;
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != *b) return false;
  }
  return *a == '\0' && *b == '\0';
}

}  // namespace

Animator::Animator(int32_t channel_index) : channel(channel_index) {}

// Emits nothing and leaves generic_name as it is. Pointers into `tracks` are invalid afterwards.
void Animator::reset() {
  tracks.clear();
  skeleton = nullptr;
  animation.reset();
  name.clear();
  state = IDLE;
  loop = 0;
  time = 0.0f;
  length = 0.0f;
}

void Animator::set_skeleton(Skeleton* target, uint8_t writes_bone) {
  reset();
  skeleton = target;
  if (!target) return;
  tracks.resize(target->get_bone_count());
  for (uint32_t i = 0; i < tracks.size(); ++i) tracks[i].attach(target->get_bone(i), writes_bone);
}

// With the same skeleton the tracks keep their poses, so the new clip can blend from them; a
// different skeleton rebuilds the tracks without poses.
void Animator::start(Skeleton* target, uint8_t writes_bone, const CountedPtr<Animation>& clip,
                     const std::string& clip_name, const std::string& generic, int32_t flags) {
  // The arguments may be this animator's own fields, which the reset clears.
  const CountedPtr<Animation> kept_clip = clip;
  const std::string kept_name = clip_name;
  const std::string kept_generic = generic;
  if (target != skeleton) set_skeleton(target, writes_bone);
  prepare(kept_clip, kept_name, kept_generic, flags);
}

void Animator::prepare(const CountedPtr<Animation>& clip, const std::string& clip_name,
                       const std::string& generic, int32_t flags) {
  const float clip_length = clip ? clip->length : 0.0f;
  // A length of 0 would make every later time a remainder by 0, so such a
  // clip only ends.
  const bool playable = std::isfinite(clip_length) && clip_length > 0.0f;
  uint8_t interpolate = 1;
  if (clip) {
    const int32_t frames = clip->get_frame_count();
    // 400 frames in 200 ms give a ratio of 2 and step; 300 frames in 200 ms give 1.5 and
    // interpolate.
    if (frames > 0 &&
        static_cast<float>(frames) / (clip_length * DENSE_KEYS_PER_TIME) >= DENSE_KEYS_MIN_RATIO) {
      interpolate = 0;
    }
  }

  // Hold the clip before dropping the previous one: they may be the same.
  animation = clip;
  name = clip_name;
  generic_name = generic;
  time = 0.0f;
  length = playable ? clip_length : 0.0f;
  const int32_t previous_state = state;

  if (flags & (PLAY_LOOP | PLAY_NO_LOOP)) {
    loop = (flags & PLAY_LOOP) ? 1 : 0;
  } else {
    loop = clip ? clip->loops : 0;
  }
  // There is no length to wrap to, so even PLAY_LOOP cannot keep such a clip running.
  if (!playable) loop = 0;

  if ((flags & PLAY_RANDOM_START) && loop) {
    const double r = static_cast<double>(std::rand());
    float start = static_cast<float>(r * RANDOM_START_FACTOR * static_cast<double>(length));
    if (std::isnan(start)) {
      std::fprintf(stderr, "a1n invalid float at line %d\n", kInvalidStartLine);
      start = 0.0f;
    }
    // Rounding to float may land on the length itself.
    time = start < length ? start : std::nextafter(length, 0.0f);
  }

  const float blend_time = clip ? clip->blend_time : 0.0f;
  const bool force = (flags & PLAY_FROM_FIRST_KEYS) != 0;
  for (BoneTrack& track : tracks) {
    track.interpolate = interpolate;
    if (!clip || !track.bone || is_unanimated_bone(track.bone->get_name())) {
      track.unbind();
      continue;
    }
    AnimationChannel* found = clip->get_channel(track.bone->get_name());
    if (found && found->enabled) {
      track.bind(found, length, blend_time, loop, force);
    } else {
      track.unbind();
    }
  }

  state = PREPARED;
  if (previous_state == PLAYING) emit(stopped);
}

void Animator::start_play() {
  if (state == PLAYING) return;
  if (state != PREPARED) {
    log_message(
        "Start Play was called but it is not ready to play animation name: " + generic_name + "\n",
        kModule, Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  state = PLAYING;
  emit(started);
}

void Animator::play(Skeleton* target, const CountedPtr<Animation>& clip,
                    const std::string& clip_name, const std::string& generic, int32_t flags) {
  start(target, 1, clip, clip_name, generic, flags);
  start_play();
}

void Animator::emit(Signal& signal) {
  // A handler that starts another clip changes generic_name under its own
  // argument; it gets a copy.
  const std::string generic = generic_name;
  signal.emit(generic, channel);
}

float Animator::wrap(float t) const {
  return length > 0.0f ? std::fmod(t, length) : 0.0f;
}

bool Animator::update(float elapsed, std::vector<std::string>* generic_names,
                      std::vector<std::string>* event_names) {
  if (state != PLAYING) return false;
  if (!std::isfinite(elapsed)) elapsed = 0.0f;
  // Whole rounds in `elapsed` are dropped first, which keeps `next` below 2 * length as the tracks
  // require: at time 900 of 1000, 2300 elapsed ms count as 300 and give 1200. With length 0,
  // `next` is 0 and counts as wrapped, so the clip ends here.
  float next = time + wrap(elapsed);
  const bool wrapped = next >= length;
  // The tracks get the time before it is wrapped; reaching the length is how they notice the loop
  // point.
  for (BoneTrack& track : tracks) track.update(next);
  if (!loop && wrapped) {
    // Set before finish, because a `finished` handler may prepare another clip, whose start time
    // must survive.
    time = wrap(next);
    finish();
    return state == PLAYING;
  }
  if (wrapped) next = wrap(next);
  report_events(time, next, wrapped, generic_names, event_names);
  time = next;
  return state == PLAYING;
}

void Animator::report_events(float from, float to, bool wrapped,
                             std::vector<std::string>* generic_names,
                             std::vector<std::string>* event_names) const {
  if ((!generic_names && !event_names) || !animation) return;
  // Both ends are cut to whole times and the range is half open, so consecutive steps meet without
  // a gap or a repeat: 33.7 to 66.2 covers frames 33 to 65, and the next step begins at 66.
  const int32_t first = truncate_to_int32(from);
  const int32_t last = truncate_to_int32(to);
  for (const AnimationEvent& e : animation->events) {
    // After a wrap the range has two pieces: from 900 to 200 takes the frames from 900 up and
    // those below 200.
    const bool passed =
        wrapped ? (e.frame >= first || e.frame < last) : (e.frame >= first && e.frame < last);
    if (!passed) continue;
    if (generic_names) generic_names->push_back(generic_name);
    if (event_names) event_names->push_back(e.name);
  }
}

void Animator::seek(float t) {
  if (std::isnan(t) || !(length > 0.0f)) t = 0.0f;
  time = std::min(t, length);
  for (BoneTrack& track : tracks) track.seek(time);
}

// Leaves the tracks bound and posed, so the last pose can still be blended; generic_name stays
// because the signal carries it.
void Animator::finish() {
  name.clear();
  state = ENDED;
  emit(finished);
}

void Animator::stop() {
  name.clear();
  state = ENDED;
  emit(stopped);
}
