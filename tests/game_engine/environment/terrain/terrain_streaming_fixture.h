/*
 * Sets up a streaming test in one call. The resource manager and its types come first, then room
 * 0, and only then is the terrain manager entity created and looked up again by type name and
 * instance 0. The world keeps the manager and the caller gets a plain pointer to it, so the
 * pointer must not be deleted or used after the entity is gone.
 */
#pragma once

#include <memory>

#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/game_engine/environment/terrain/terrain_manager_fixtures.h"

namespace terrain_manager_fixtures {

// The real resource manager over `store` with the terrain's resource types,
// then the recording terrain manager ("terrain_manager":0, bare records)
// over `graph`, which gets room 0. None when either is not made.
inline RecordingManager* start_streaming_manager(resource_test::World& world,
                                                 MemoryRetriever& store, Scene::SceneGraph& graph) {
  ResourceManager* resources =
      resource_test::start_resource_manager(world, store, 20, [](EntityManager& m) {
        Terrain::register_terrain_resource_types(m);
        m.register_entity_type(Terrain::TerrainResourceLoader::kTypeName,
                               &Terrain::TerrainResourceLoader::create);
        // The recording class is registered under the base class's type name, so whatever asks for
        // that name gets the recording one.
        m.register_entity_type(TerrainManager::kTypeName,
                               [] { return std::make_unique<RecordingManager>(); });
      });
  if (!resources) return nullptr;
  graph.create_room(0);
  world.manager->initialize_entity(TerrainManager::kTypeName, 0, TerrainManager::kTypeName,
                                   nullptr);
  auto* manager =
      dynamic_cast<RecordingManager*>(world.manager->get_entity(TerrainManager::kTypeName, 0));
  // The cast gives null both for a missing entity and for one of another class, so one check
  // covers both.
  if (!manager) return nullptr;
  manager->build_records = true;
  manager->set_scene_graph(&graph);
  return manager;
}

}  // namespace terrain_manager_fixtures
