/*
 * Plays animations by name from an object's own set and derives new ones, mixes and end poses,
 * from those already in it. Playing looks the name up in the set and hands the clip to the
 * animation system. A derived animation goes into the set and, when the object has a model id,
 * into a process-wide map that is consulted before anything is built. A mix whose sources are not
 * ready stays in a list, which is tried again when an animation is set or a waited-for source
 * loads.
 */
#include "game_engine/objects/visual/animation_info.h"

#include <map>
#include <utility>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"

namespace {

using SharedKey = std::pair<int32_t, std::string>;

// Derived animations by (model id, name), for every object of the model.
std::map<SharedKey, CountedPtr<Animation>>& shared_animations() {
  // Made on first use. The map holds counted pointers, so an animation outlives the object that
  // derived it until its key is stored again or the map is cleared.
  static std::map<SharedKey, CountedPtr<Animation>> animations;
  return animations;
}

}  // namespace

// The set exists from the start and is only swapped for another one, so the methods below use
// animation_set_ without a null check.
AnimationInfo::AnimationInfo()
    : animation_set_(CountedPtr<CAnimationSet>::adopt(new CAnimationSet)) {}

AnimationInfo::~AnimationInfo() = default;

void AnimationInfo::set_character_model_id(int32_t id) {
  character_model_id_ = id;
  // Changing from one nonzero id to another keeps the set and what was derived for the former
  // model.
  if (id == 0) clear_animations();
}

void AnimationInfo::clear_animations() {
  // Waiting mixes are kept, so they can still complete from animations added to the new set.
  animation_set_ = CountedPtr<CAnimationSet>::adopt(new CAnimationSet);
}

bool AnimationInfo::play(int32_t layer, const std::string& name, const std::string& generic_name,
                         uint32_t flags, int32_t priority) {
  const CountedPtr<Animation> clip = get_animation(name);
  // The animation system has not been called yet, so a missing name leaves its channels as they
  // were.
  if (!clip) return false;
  animation_system_.play_on_channel(layer, clip, name, generic_name, static_cast<int32_t>(flags),
                                    priority);
  return true;
}

bool AnimationInfo::play(Skeleton* skeleton, int32_t layer, const std::string& name,
                         const std::string& generic_name, uint32_t flags, int32_t priority) {
  const CountedPtr<Animation> clip = get_animation(name);
  if (!clip) return false;
  animation_system_.play(skeleton, layer, clip, name, generic_name, static_cast<int32_t>(flags),
                         priority);
  return true;
}

bool AnimationInfo::enqueue(int32_t layer, const std::string& name, const std::string& generic_name,
                            uint32_t flags, int32_t priority) {
  return play(layer, name, generic_name, flags | static_cast<uint32_t>(PLAY_ENQUEUE), priority);
}

bool AnimationInfo::enqueue(Skeleton* skeleton, int32_t layer, const std::string& name,
                            const std::string& generic_name, uint32_t flags, int32_t priority) {
  return play(skeleton, layer, name, generic_name, flags | static_cast<uint32_t>(PLAY_ENQUEUE),
              priority);
}

CountedPtr<Animation> AnimationInfo::get_animation(const std::string& name) const {
  return animation_set_->get_animation(name);
}

bool AnimationInfo::have_animation(const std::string& name) const {
  return animation_set_->has_animation(name);
}

void AnimationInfo::set_animation(const std::string& name, const CountedPtr<Animation>& animation) {
  animation_set_->add_animation(name, animation);
  // The new animation may be the source a mix lacked. If it is still loading, this run is also
  // what connects the mix to its loaded signal.
  run_pending_mixes();
}

void AnimationInfo::store_derived(const std::string& name, const CountedPtr<Animation>& animation) {
  // Removing first makes the new animation replace whatever the name held. This writes to the set
  // directly instead of through set_animation, so storing a mix does not start another run of the
  // pending ones.
  animation_set_->remove_animation(name);
  animation_set_->add_animation(name, animation);
  if (character_model_id_ != 0) store_animation(character_model_id_, name, animation);
}

void AnimationInfo::mix_animations(const std::string& target, const std::string& first,
                                   const std::string& second) {
  PendingMix mix{target, first, second};
  if (try_mix(mix)) return;
  // One pending mix per target: the latest asked for.
  for (PendingMix& pending : pending_mixes_) {
    if (pending.target == target) {
      pending = std::move(mix);
      return;
    }
  }
  pending_mixes_.push_back(std::move(mix));
}

bool AnimationInfo::try_mix(const PendingMix& mix) {
  if (character_model_id_ != 0) {
    // The cache is asked before the sources, so an object can take a finished mix without having
    // either source. The key holds the target name but not the source names: a mix stored under
    // that target from other sources is taken as well.
    if (CountedPtr<Animation> stored = get_shared_animation(character_model_id_, mix.target)) {
      animation_set_->remove_animation(mix.target);
      animation_set_->add_animation(mix.target, stored);
      return true;
    }
  }
  const CountedPtr<Animation> first = get_animation(mix.first);
  const CountedPtr<Animation> second = get_animation(mix.second);
  if (!first || !second) return false;
  for (const CountedPtr<Animation>& source : {first, second}) {
    if (!source->is_loaded()) {
      // Waits on the first source found loading. If both are, its signal leads back here through
      // run_pending_mixes, and the second source is then connected in turn. The slot is bound to a
      // sigc::trackable, so it is disconnected when this object is destroyed.
      source->get_loaded_signal().connect(sigc::mem_fun(*this, &AnimationInfo::on_source_loaded));
      return false;
    }
  }
  auto mixed = CountedPtr<Animation>::adopt(new Animation(*first, *second));
  mixed->name = mix.target;
  store_derived(mix.target, mixed);
  return true;
}

void AnimationInfo::run_pending_mixes() {
  // The flag turns away a nested call, which would otherwise erase entries while the loop below is
  // indexing them.
  if (running_mixes_ || pending_mixes_.empty()) return;
  running_mixes_ = true;
  // By index, re-reading the list: a mix may store an animation another
  // pending mix waits for.
  for (size_t index = 0; index < pending_mixes_.size();) {
    // A copy, so the names stay valid whatever happens to the list during the mix.
    const PendingMix mix = pending_mixes_[index];
    if (try_mix(mix)) {
      pending_mixes_.erase(pending_mixes_.begin() + static_cast<std::ptrdiff_t>(index));
      // Starts over because an earlier mix may have been waiting for this result. With C = B + X
      // queued before B = A + Y, the first pass skips C, makes B, and then finds C ready. Each
      // success removes an entry and each failure moves on, so the loop ends.
      index = 0;
    } else {
      ++index;
    }
  }
  running_mixes_ = false;
}

void AnimationInfo::on_source_loaded(LoadableObject*) {
  run_pending_mixes();
}

void AnimationInfo::set_end_animation(const std::string& name, const std::string& source) {
  // An existing animation wins here, unlike in mix_animations, which replaces the target.
  if (have_animation(name)) return;
  if (character_model_id_ != 0) {
    if (CountedPtr<Animation> stored = get_shared_animation(character_model_id_, name)) {
      animation_set_->add_animation(name, stored);
      return;
    }
  }
  const CountedPtr<Animation> original = get_animation(source);
  if (!original) return;
  // The crop is done on a copy, because the source goes on being played in full under its own
  // name.
  auto end = CountedPtr<Animation>::adopt(new Animation(*original));
  const int32_t frames = end->get_frame_count();
  // With 10 frames this calls crop_frames(0, 9); a copy with one frame or none is left as it is.
  if (frames > 1) end->crop_frames(0, frames - 1);
  end->name = name;
  store_derived(name, end);
}

// ---- the shared cache ----

void AnimationInfo::store_animation(int32_t model_id, const std::string& name,
                                    const CountedPtr<Animation>& animation) {
  if (!animation) return;
  // Storing again replaces the map's pointer only; sets that took the former animation keep it.
  shared_animations()[{model_id, name}] = animation;
}

CountedPtr<Animation> AnimationInfo::get_shared_animation(int32_t model_id,
                                                          const std::string& name) {
  const auto& animations = shared_animations();
  const auto found = animations.find({model_id, name});
  return found == animations.end() ? CountedPtr<Animation>() : found->second;
}

size_t AnimationInfo::get_shared_animation_count() {
  return shared_animations().size();
}

void AnimationInfo::clear_shared_animations() {
  // Drops the map's references; animations still held by an object's set live on there.
  shared_animations().clear();
}
