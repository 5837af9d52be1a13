#pragma once

#include <memory>

#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace terrain_test {

// The list manager ("list_manager":0) with a recorder as its resource
// server ("resource_server":0), which it forwards updates to.
inline resource_test::Recorder* start_list_manager_with_server(resource_test::World& world) {
  resource_test::Recorder* server = world.add_recorder("resource_server", 0);
  world.manager->register_entity_type("list_manager",
                                      [] { return std::make_unique<ResourceListManager>(); });
  auto* init = new Message;
  init->set_str_var("server_name", "resource_server");
  init->set_int_var("server_instance", 0);
  world.manager->initialize_entity("list_manager", 0, "list_manager", init);
  world.frames();
  return server;
}

}  // namespace terrain_test
