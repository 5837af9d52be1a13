#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace resource_test {

// Makes the entity "resource":`id` of `type` as the resource manager does:
// with the packed resource, which it takes over, or as a dummy when there is
// none. The entity initialises itself at once; null when it was not made.
template <typename T>
T* start_resource_entity(World& world, const char* type, int32_t id,
                         std::unique_ptr<Resource> packed) {
  auto* init = new Message;
  if (packed) {
    packed->set_id(id);
    init->set_pointer_var("packed_data", packed.release());
  } else {
    init->set_int_var("dummy_resource", 0);
  }
  world.manager->initialize_entity("resource", id, type, init);
  return dynamic_cast<T*>(world.manager->get_entity("resource", id));
}

}  // namespace resource_test
