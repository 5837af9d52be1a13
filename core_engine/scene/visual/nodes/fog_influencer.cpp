/*
 * Switches the fog to linear mode at construction, keeping the start and end it has.
 */
#include "core_engine/scene/visual/nodes/fog_influencer.h"

namespace Scene {

FogInfluencer::FogInfluencer() {
  fog.set_linear_fog(fog.get_start(), fog.get_end());
}

FogInfluencer::~FogInfluencer() = default;

std::string FogInfluencer::get_type_name() const {
  return "simple fog";
}

}  // namespace Scene
