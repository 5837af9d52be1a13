/*
 * Ties the type name to ResourceFont's factory, through which the entity manager can make font
 * entities.
 */
#include "core_engine/gui_extension/resource_types/gui_resource_types.h"

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/gui_extension/resource_types/resource_font.h"

void register_gui_resource_types(EntityManager& manager) {
  manager.register_entity_type("resource_FONT", &ResourceFont::create);
}
