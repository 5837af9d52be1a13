/*
 * Starts a resource manager for audio tests by forwarding the world, store and step to the general
 * test start-up and handing it register_audio_resource_types as its last argument.
 */
#pragma once

#include <cstdint>

#include "core_engine/audio/resource_types/audio_resource_types.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"

// The shared start-up with the audio resource types registered.
inline ResourceManager* start_resource_manager(resource_test::World& world, Retriever& store,
                                               int64_t step_ms) {
  return resource_test::start_resource_manager(world, store, step_ms,
                                               register_audio_resource_types);
}
