#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/retriever.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/run_frames_until.h"

namespace resource_test {

// Registers the resource manager and the resource list's entity, then the
// resource types that `register_types` names; makes the world's resource
// manager with `store` as its retriever and the source of its list; loads the
// local resources and runs frames of `step_ms` until the manager is ready or
// the deadline passes. nullptr when the manager was not made.
inline ResourceManager* start_resource_manager(
    World& world, Retriever& store, int64_t step_ms,
    const std::function<void(EntityManager&)>& register_types) {
  EntityManager* entities = world.manager;
  entities->register_entity_type("resource_manager",
                                 [] { return std::make_unique<ResourceManager>(); });
  entities->register_entity_type("resource_RESOURCE_LIST",
                                 [] { return std::make_unique<DataResourceEntity>(); });
  if (register_types) register_types(*entities);
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", store.get_name().c_str());
  entities->initialize_entity("resource_manager", 0, "resource_manager", init);
  auto* manager = static_cast<ResourceManager*>(entities->get_entity("resource_manager", 0));
  if (!manager) return nullptr;
  manager->add_retriever(&store);
  world.frame(step_ms);
  manager->load_local_resources();
  run_frames_until([&] { return manager->is_ready(); }, [&] { world.frame(step_ms); });
  return manager;
}

}  // namespace resource_test
