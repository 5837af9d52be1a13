#pragma once

#include <string>

#include "core_engine/graphics/engine3d/types/fog.h"
#include "core_engine/scene/logic/scenegraph/scene_influencer.h"

namespace Scene {

// The scene's distance fog; the frame reads it, applying it does nothing.
class FogInfluencer : public SceneInfluencer {
 public:
  FogInfluencer();
  ~FogInfluencer() override;

  std::string get_type_name() const override;

  Engine3D::Fog fog;
};

}  // namespace Scene
