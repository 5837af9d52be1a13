#pragma once

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A resource kept as its record of variables, with "status" set to "OK", or
// "ERROR" when a dependency failed. The resource list (resource 0) arrives
// as one.
class DataResourceEntity : public ResourceEntity {
 public:
  bool initialize_resource(bool dependencies_failed) override;
  bool needs_reload() override;

  const DynamicDataStruct& get_record() const { return record_; }

 private:
  DynamicDataStruct record_;
};
