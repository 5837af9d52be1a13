#include "core_engine/scene/logic/scenegraph/physics_processor.h"

namespace Scene {

PhysicsProcessor::~PhysicsProcessor() = default;

}  // namespace Scene
