#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/c_animation_set.h"
#include "core_engine/graphics/engine3d/animation/c_animation_system.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class Skeleton;

// An object's animation controller: its counted set of animations, the
// animation system that plays them on a skeleton in two layers, the
// character model id under which derived animations (mixes, end poses) are
// shared by every object of the model, and the mixes that wait for their
// sources.
//
// The shared cache of derived animations is one per process, keyed by
// (model id, name); clear_shared_animations empties it when the game ends.
// Main thread only.
class AnimationInfo : public sigc::trackable {
 public:
  // A mix waiting for a source: target = first mixed with second.
  struct PendingMix {
    std::string target;
    std::string first;
    std::string second;
  };

  AnimationInfo();
  ~AnimationInfo();
  AnimationInfo(const AnimationInfo&) = delete;
  AnimationInfo& operator=(const AnimationInfo&) = delete;

  CAnimationSystem* get_animation_system() { return &animation_system_; }
  CAnimationSet* get_animation_set() const { return animation_set_.get(); }
  int32_t get_character_model_id() const { return character_model_id_; }
  // Stores the id; 0 also replaces the set by a new empty one.
  void set_character_model_id(int32_t id);
  const std::vector<PendingMix>& get_pending_mixes() const { return pending_mixes_; }

  // False when the set lacks the animation; otherwise plays it on that layer
  // with the names, flags (the PLAY_ flags) and priority.
  bool play(int32_t layer, const std::string& name, const std::string& generic_name, uint32_t flags,
            int32_t priority);
  // The same on the skeleton, bound first when it differs.
  bool play(Skeleton* skeleton, int32_t layer, const std::string& name,
            const std::string& generic_name, uint32_t flags, int32_t priority);
  // play with PLAY_ENQUEUE added to the flags.
  bool enqueue(int32_t layer, const std::string& name, const std::string& generic_name,
               uint32_t flags, int32_t priority);
  bool enqueue(Skeleton* skeleton, int32_t layer, const std::string& name,
               const std::string& generic_name, uint32_t flags, int32_t priority);
  // Pauses and resumes the animation system.
  void stop() { animation_system_.stop(); }
  void play() { animation_system_.play(); }

  // With a model id, a mix stored for the model under the target name is
  // taken as stored. Otherwise, with both sources in the set and loaded,
  // target becomes (replacing an animation of that name) first mixed with
  // second, shared under the model id when there is one. A source missing
  // or still loading: the mix waits, and runs once both are in and loaded
  // (set_animation, or the load of a waited-for source).
  void mix_animations(const std::string& target, const std::string& first,
                      const std::string& second);
  // Adds the animation under the name, then runs the pending mixes whose
  // sources are now in and loaded. A null animation removes the name.
  void set_animation(const std::string& name, const CountedPtr<Animation>& animation);
  // When the set lacks `name`: a copy of `source` cut to its last frame
  // (taken from the cache when the model has one), shared under the model
  // id when there is one. Nothing when the source is absent.
  void set_end_animation(const std::string& name, const std::string& source);
  // The set's current variant of that name; null when absent.
  CountedPtr<Animation> get_animation(const std::string& name) const;
  bool have_animation(const std::string& name) const;
  bool randomize_animation(const std::string& name) {
    return animation_set_->randomize_animation(name);
  }
  // A new empty set.
  void clear_animations();

  // ---- the shared cache ----
  static void store_animation(int32_t model_id, const std::string& name,
                              const CountedPtr<Animation>& animation);
  // Null when nothing is stored.
  static CountedPtr<Animation> get_shared_animation(int32_t model_id, const std::string& name);
  static size_t get_shared_animation_count();
  static void clear_shared_animations();

 private:
  // Mixes, stores and shares; false (nothing done) while a source is
  // missing or loading, after waiting on a loading one.
  bool try_mix(const PendingMix& mix);
  void run_pending_mixes();
  void on_source_loaded(LoadableObject* source);
  // Stores in the set and, with a model id, in the cache.
  void store_derived(const std::string& name, const CountedPtr<Animation>& animation);

  CountedPtr<CAnimationSet> animation_set_;
  CAnimationSystem animation_system_;
  int32_t character_model_id_ = 0;
  std::vector<PendingMix> pending_mixes_;
  // Set while the pending mixes run: a load they cause runs none again.
  bool running_mixes_ = false;
};
