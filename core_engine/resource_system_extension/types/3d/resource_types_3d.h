#pragma once

class EntityManager;

// Registers "resource_ANIMATION" with the entity manager.
void register_resource_types_3d(EntityManager& manager);
