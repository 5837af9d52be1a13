/*
 * Copies the unread bytes of a packed resource into the entity's own buffer.
 */
#include "core_engine/resource_system_extension/types/base/resource_binary.h"

#include "core_engine/resource_system_extension/types/base/raw_resource_bytes.h"

ResourceBinary::ResourceBinary() = default;

ResourceBinary::~ResourceBinary() = default;

std::unique_ptr<Entity> ResourceBinary::create() {
  return std::make_unique<ResourceBinary>();
}

bool ResourceBinary::initialize_resource(bool) {
  // The copy must come before the release, as it reads from the packed resource; without one,
  // nothing is appended and loading still succeeds.
  if (const Resource* packed = get_resource()) append_unread_raw_data(*packed, buffer);
  release_resource();
  return true;
}

void ResourceBinary::initialize_dummy() {
  set_header("BINARY", 0, "error binary resource");
  buffer.clear();
}
