#pragma once

#include <cstdint>

#include "core_engine/scene/logic/nodes/volume_node.h"

namespace Scene {

// The volume that picking with the mouse tests.
class SelectionVolumeNode : public VolumeNode {
 public:
  static constexpr int32_t TYPE = 6;

  SelectionVolumeNode();

  int32_t get_type() const override { return TYPE; }
};

}  // namespace Scene
