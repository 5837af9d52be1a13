#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/scene/logic/scenegraph/scene_influencer.h"

class RenderListSet;

namespace Scene {

// The sun's or the moon's light: a directional light turned by an
// orientation matrix, registered with every frame it applies to.
class DirectionalLightInfluencer : public SceneInfluencer {
 public:
  DirectionalLightInfluencer();
  ~DirectionalLightInfluencer() override;

  // Points the light along the orientation's (0, 0, 1) and registers it
  // with the frame's lights.
  // The sun lights every frame it is registered with.
  bool applies() override;
  void apply(RenderListSet& lists) override;
  void collect_light_directions(std::vector<Vector3D>& directions) override;
  std::string get_type_name() const override;

  Light light;
  int32_t light_index = -1;
  Matrix4D orientation = IDENTITY;
};

}  // namespace Scene
