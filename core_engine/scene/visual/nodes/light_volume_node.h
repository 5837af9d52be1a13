#pragma once

#include <cstdint>

#include "core_engine/scene/logic/nodes/volume_node.h"

namespace Scene {

// The sphere a light node reaches, filed so that the frame finds the
// lights near what it draws.
class LightVolumeNode : public VolumeNode {
 public:
  static constexpr int32_t TYPE = 5;

  LightVolumeNode();

  int32_t get_type() const override { return TYPE; }
};

}  // namespace Scene
