/*
 * Builds a resource in memory from its id, version, type and content, with a description made from
 * the id: 7 gives "item 7".
 */
#pragma once

#include <cstdint>
#include <string>

#include "core_engine/resource_system/resource.h"

namespace resource_test {

// A raw-storage resource holding `content`, for the stores.
inline Resource make_raw_resource(int32_t id, uint32_t version, const std::string& type,
                                  const std::string& content = "content") {
  Resource r;
  r.set_id(id);
  r.set_version(version);
  r.set_name(type);
  r.set_description("item " + std::to_string(id));
  r.set_storage_type(Resource::STORAGE_RAW);
  // The length goes along with the pointer, so the content may hold NUL bytes.
  r.get_raw_buffer().append_bytes(content.data(), content.size());
  return r;
}

}  // namespace resource_test
