/*
 * Keeps a GUI resource's unread bytes in the entity, or an empty buffer for the dummy.
 */
#include "core_engine/resource_system_extension/types/base/resource_gui.h"

#include "core_engine/resource_system_extension/types/base/raw_resource_bytes.h"

ResourceGui::ResourceGui() = default;

ResourceGui::~ResourceGui() = default;

std::unique_ptr<Entity> ResourceGui::create() {
  return std::make_unique<ResourceGui>();
}

bool ResourceGui::initialize_resource(bool) {
  // With 10 bytes and the read position at 4, the last 6 are appended.
  if (const Resource* packed = get_resource()) append_unread_raw_data(*packed, buffer);
  release_resource();
  return true;
}

void ResourceGui::initialize_dummy() {
  set_header("GUI", 0, "error gui");
  buffer.clear();
}
