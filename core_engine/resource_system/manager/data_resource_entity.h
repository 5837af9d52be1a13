#pragma once

#include <atomic>
#include <mutex>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A resource kept as its record of variables, with "status" set to "OK", or
// "ERROR" when a dependency failed. The resource list (resource 0) arrives
// as one.
//
// Most records are never read: the first initialisation only keeps a
// handle that shares the resource's variables as they are then, and the
// record is built from it when it is first asked for, on whichever thread
// asks. Later changes to the resource detach its body and leave that handle
// as it was.
class DataResourceEntity : public ResourceEntity {
 public:
  bool initialize_resource(bool dependencies_failed) override;
  bool needs_reload() override;
  // The old resource goes after this hook: the record is built before then.
  void on_resource_reloaded() override;

  const DynamicDataStruct& get_record() const;

 private:
  // Guards the record and the handle while either changes. Shared by
  // entities from a fixed set: a lock of its own would add a line to every
  // entity for the few records ever built, and none is held while another
  // is taken.
  std::mutex& build_mutex() const;
  void build_record_locked() const;

  mutable DynamicDataStruct record_;
  // The resource's variables at the first initialisation, until the record
  // is built from them.
  mutable DynamicDataStruct unbuilt_;
  bool unbuilt_failed_ = false;
  mutable std::atomic<bool> has_unbuilt_{false};
};
