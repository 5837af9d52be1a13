/*
 * Ties the animation resource's entity type name to the factory that makes such entities.
 */
#include "core_engine/resource_system_extension/types/3d/resource_types_3d.h"

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"

void register_resource_types_3d(EntityManager& manager) {
  manager.register_entity_type("resource_ANIMATION", &ResourceAnimation::create);
}
