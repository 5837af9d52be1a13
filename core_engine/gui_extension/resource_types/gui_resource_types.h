#pragma once

class EntityManager;

// Registers "resource_FONT" with the entity manager.
void register_gui_resource_types(EntityManager& manager);
