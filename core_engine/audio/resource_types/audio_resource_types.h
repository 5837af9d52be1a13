#pragma once

class EntityManager;

// Registers "resource_SOUND" and "resource_MUSIC" with the entity manager.
void register_audio_resource_types(EntityManager& manager);
