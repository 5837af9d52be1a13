#pragma once

#include "core_engine/scene/logic/scenegraph/object_node.h"

namespace Scene {

// The node of an object that never moves.
class StaticObjectNode : public ObjectNode {
 public:
  StaticObjectNode();
};

}  // namespace Scene
