/*
 * Defines the virtual destructor, so deleting through the interface also destroys the implementing
 * object.
 */
#include "core_engine/scene/logic/scenegraph/gameplay_interface.h"

namespace Scene {

GameplayInterface::~GameplayInterface() {}

}  // namespace Scene
