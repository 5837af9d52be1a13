/*
 * Supplies the default move options and the destructor shared by physics implementations.
 */
#include "core_engine/scene/logic/scenegraph/physics_processor.h"

#include "core_engine/scene/logic/scenegraph/move_options.h"

namespace Scene {

PhysicsProcessor::~PhysicsProcessor() = default;

void PhysicsProcessor::default_move_options(MoveOptions& options) {
  // The values are positional and must follow the field order of MoveOptions.
  options = MoveOptions{0, 0, 1, 0, 0};
}

}  // namespace Scene
