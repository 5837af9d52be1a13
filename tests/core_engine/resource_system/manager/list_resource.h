#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace resource_test {

// The columns of a resource list as a store keeps it: ids, versions, type
// names, descriptions, file names and sizes, one entry per row.
inline void set_list_columns(DynamicDataStruct& list, const std::vector<ListRow>& rows) {
  std::vector<int32_t> ids, versions, sizes;
  std::vector<std::string> names, descriptions, filenames;
  for (const ListRow& row : rows) {
    ids.push_back(row.id);
    versions.push_back(row.version);
    names.push_back(row.name);
    descriptions.push_back(row.description);
    filenames.push_back(row.filename);
    sizes.push_back(row.size);
  }
  list.set_int_array_var("ids", &ids);
  list.set_int_array_var("versions", &versions);
  list.set_string_array_var("names", &names);
  list.set_string_array_var("descriptions", &descriptions);
  list.set_string_array_var("filenames", &filenames);
  list.set_int_array_var("sizes", &sizes);
}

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
