#include "core_engine/resource_system/manager/data_resource_entity.h"

#include "core_engine/resource_system/resource.h"

bool DataResourceEntity::initialize_resource(bool dependencies_failed) {
  if (const Resource* resource = get_resource()) {
    for (const DynamicDataStruct::VarKey& key : resource->get_var_list()) {
      record_.copy_var_from(*resource, key);
    }
  }
  record_.delete_var("status");
  record_.set_str_var("status", dependencies_failed ? "ERROR" : "OK");
  return true;
}

bool DataResourceEntity::needs_reload() {
  return false;
}
