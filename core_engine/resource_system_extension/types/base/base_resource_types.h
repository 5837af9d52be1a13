#pragma once

class EntityManager;

// Registers "resource_SCRIPT", "resource_TEXT", "resource_GUI" and
// "resource_BINARY" with the entity manager.
void register_base_resource_types(EntityManager& manager);
