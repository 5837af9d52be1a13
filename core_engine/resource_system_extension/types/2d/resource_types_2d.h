#pragma once

class EntityManager;

// Registers "resource_TEXTURE", "resource_IMAGE" and "resource_SHADER" with
// the entity manager.
void register_2d_resource_types(EntityManager& manager);
