/*
 * Gives terrain nodes their default name; other behaviour comes from ObjectNode.
 */
#include "core_engine/scene/logic/scenegraph/height_map_node.h"

namespace Scene {

HeightMapNode::HeightMapNode() {
  set_name("Height Map Node");
}

}  // namespace Scene
