/*
 * Gives the entity manager two factories by type name; each call makes a new resource object, the
 * sound one with the default decode limit of 256 MiB.
 */
#include "core_engine/audio/resource_types/audio_resource_types.h"

#include <memory>

#include "core_engine/audio/resource_types/resource_music.h"
#include "core_engine/audio/resource_types/resource_sound.h"
#include "core_engine/entity_system/entity_manager.h"

void register_audio_resource_types(EntityManager& manager) {
  manager.register_entity_type("resource_SOUND", [] { return std::make_unique<ResourceSound>(); });
  manager.register_entity_type("resource_MUSIC", [] { return std::make_unique<ResourceMusic>(); });
}
