/*
 * Ties four entity type names to the static create functions of their classes. Each create takes
 * no arguments and returns a new entity that has read nothing yet; the packed data is read later,
 * in initialize_resource.
 */
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/resource_system_extension/types/base/resource_binary.h"
#include "core_engine/resource_system_extension/types/base/resource_gui.h"
#include "core_engine/resource_system_extension/types/base/resource_script.h"
#include "core_engine/resource_system_extension/types/base/resource_text.h"

void register_base_resource_types(EntityManager& manager) {
  manager.register_entity_type("resource_SCRIPT", &ResourceScript::create);
  manager.register_entity_type("resource_TEXT", &ResourceText::create);
  manager.register_entity_type("resource_GUI", &ResourceGui::create);
  manager.register_entity_type("resource_BINARY", &ResourceBinary::create);
}
