#include "core_engine/graphics/engine3d/animation/bone_blend.h"

#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/graphics/engine3d/animation/bone_track.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"

namespace {

// A track that never held a pose has nothing to give the bone.
const BoneTrack* posed(const BoneTrack* track) {
  return track && track->has_sample ? track : nullptr;
}

}  // namespace

void BoneBlend::apply(float weight, int32_t overlay_state) {
  const BoneTrack* base = posed(base_track);
  const BoneTrack* overlay = posed(overlay_track);
  const BoneTrack* chosen = base;
  bool mixed = false;
  if (overlay_state == 1 || overlay_state == 2) {
    // Only bones the overlay clip animates fade; the rest follow the base.
    if (overlay && overlay->channel && overlay->channel->enabled) {
      const float f = overlay_state == 1 ? 1.0f - weight : weight;
      if (base) {
        sample = BoneTrack::interpolate_samples(base->sample, overlay->sample, f, 1);
        mixed = true;
      } else {
        chosen = overlay;
      }
    }
  } else if (overlay_state == 3) {
    if (overlay && overlay->active) chosen = overlay;
  }
  if (!mixed) {
    if (!chosen) return;
    sample = chosen->sample;
  }
  if (bone) BoneTrack::write_sample(*bone, sample);
}
