#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/bone_track.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class Skeleton;

// Plays one clip on a skeleton: one track per bone, the clip time, looping
// or ending, and the clip's events. Used by one thread; the clip is shared
// and never changed while it plays.
//
// The signals carry (generic name, channel) and fire after the animator's
// own state has changed, so a handler may prepare and start the next clip.
class Animator {
 public:
  enum State : int32_t { IDLE = 0, PREPARED = 1, PLAYING = 2, ENDED = 4 };
  using Signal = sigc::signal<void, const std::string&, int32_t>;

  explicit Animator(int32_t channel_index = 0);
  Animator(const Animator&) = delete;
  Animator& operator=(const Animator&) = delete;

  // No tracks, no skeleton, no clip; idle.
  void reset();
  // Resets, then one unbound track per bone.
  void set_skeleton(Skeleton* target, uint8_t writes_bone);
  // set_skeleton when the skeleton differs, then prepare.
  void start(Skeleton* target, uint8_t writes_bone, const CountedPtr<Animation>& clip,
             const std::string& clip_name, const std::string& generic, int32_t flags);
  // Binds every track to the clip's channel for its bone; ends prepared.
  // A clip whose length is not a finite number above 0 plays as an unlooped
  // clip that ends at the first update.
  void prepare(const CountedPtr<Animation>& clip, const std::string& clip_name,
               const std::string& generic, int32_t flags);
  // Prepared: plays. Playing: nothing. Otherwise logged.
  void start_play();
  // start with bones written, then start_play.
  void play(Skeleton* target, const CountedPtr<Animation>& clip, const std::string& clip_name,
            const std::string& generic, int32_t flags);
  // Advances by `elapsed` clip time (not finite: 0). Events passed on the
  // way are appended, the generic name to `generic_names` and the event's
  // name to `event_names`, when those are given. True while playing.
  bool update(float elapsed, std::vector<std::string>* generic_names = nullptr,
              std::vector<std::string>* event_names = nullptr);
  // Jumps to `t`, at most the length, and poses the bones.
  void seek(float t);
  // Ends the clip: `finished`.
  void finish();
  // Ends the clip: `stopped`.
  void stop();

  bool is_playing() const { return state == PLAYING; }

  // One per bone of `skeleton`, in bone-index order.
  std::vector<BoneTrack> tracks;
  Skeleton* skeleton = nullptr;
  int32_t channel;
  CountedPtr<Animation> animation;
  // Of the current request; `name` is emptied when the clip ends or stops.
  std::string name;
  std::string generic_name;
  float time = 0.0f;
  // The clip's length; 0 for a clip whose length cannot be played.
  float length = 0.0f;
  uint8_t loop = 0;
  int32_t state = IDLE;
  Signal finished;
  Signal started;
  Signal stopped;

 private:
  // Appends the events whose frames lie between the two times.
  void report_events(float from, float to, bool wrapped, std::vector<std::string>* generic_names,
                     std::vector<std::string>* event_names) const;
  // Emits (generic name, channel).
  void emit(Signal& signal);
  // `t` brought into [0, length).
  float wrap(float t) const;
};
