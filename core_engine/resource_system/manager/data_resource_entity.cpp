#include "core_engine/resource_system/manager/data_resource_entity.h"

#include <vector>

#include "core_engine/resource_system/resource.h"

bool DataResourceEntity::initialize_resource(bool dependencies_failed) {
  if (const Resource* resource = get_resource()) {
    // As copy_var_from for each key, in the same order, with one copy of
    // each value instead of two.
    const std::vector<DynamicDataStruct::VarKey> keys = resource->get_var_list();
    for (const DynamicDataStruct::VarKey& key : keys) {
      if (const DynamicDataStruct::Var* value = resource->lookup(key))
        record_.get_or_create_var(key) = *value;
    }
    if (!keys.empty() && resource->is_from_bytes()) record_.mark_from_bytes();
  }
  record_.delete_var("status");
  record_.set_str_var("status", dependencies_failed ? "ERROR" : "OK");
  return true;
}

bool DataResourceEntity::needs_reload() {
  return false;
}
