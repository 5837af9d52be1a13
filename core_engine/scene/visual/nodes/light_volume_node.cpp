/*
 * Gives the volume node its name when it is constructed.
 */
#include "core_engine/scene/visual/nodes/light_volume_node.h"

namespace Scene {

LightVolumeNode::LightVolumeNode() {
  set_name("Light Volume Node");
}

}  // namespace Scene
