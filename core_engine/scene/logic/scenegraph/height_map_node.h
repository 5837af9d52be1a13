#pragma once

#include "core_engine/scene/logic/scenegraph/object_node.h"

namespace Scene {

// The node of a piece of terrain.
class HeightMapNode : public ObjectNode {
 public:
  HeightMapNode();
};

}  // namespace Scene
