#pragma once

#include <memory>

#include "core_engine/entity_system/entity.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"

// A GUI resource ("resource_GUI"): the raw data's bytes from its read
// position to its end, for the GUI's description readers.
class ResourceGui : public ResourceEntity {
 public:
  ResourceGui();
  ~ResourceGui() override;

  // The factory of its entity type.
  static std::unique_ptr<Entity> create();

  // Always succeeds.
  bool initialize_resource(bool dependencies_failed) override;
  void initialize_dummy() override;

  DynamicBuffer buffer;
};
