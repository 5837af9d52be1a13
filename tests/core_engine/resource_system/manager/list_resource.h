#pragma once

#include <vector>

#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace resource_test {

// A store's resource list, resource 0 at version 1, holding `rows`.
inline Resource list_resource(const std::vector<ListRow>& rows) {
  Resource list;
  list.set_id(0);
  list.set_version(1);
  list.set_name("RESOURCE_LIST");
  list.set_description("list");
  set_list_columns(list, rows);
  return list;
}

}  // namespace resource_test
