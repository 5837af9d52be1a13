/*
 * Construction sets the name; volume behaviour is inherited from VolumeNode.
 */
#include "core_engine/scene/visual/nodes/selection_volume_node.h"

namespace Scene {

SelectionVolumeNode::SelectionVolumeNode() {
  set_name("Selection Volume Node");
}

}  // namespace Scene
