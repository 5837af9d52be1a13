/*
 * Only names the node; the rest of its behaviour comes from ObjectNode.
 */
#include "core_engine/scene/logic/scenegraph/static_object_node.h"

namespace Scene {

StaticObjectNode::StaticObjectNode() {
  set_name("Static object node");
}

}  // namespace Scene
