/*
 * Supplies made-up texture resources to benchmarks: one function feeds a list manager its list
 * through the message system, the other builds resources to go with the entries. Both use version
 * 1 and the name TEXTURE, so a resource with an id from 1 to `count` agrees with its entry; change
 * them together.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"

// Starts a resource list manager in `system` and gives it a list naming ids
// 1 to `count` as TEXTUREs, which the stores check a fetched resource's type
// against.
inline void load_texture_resource_list(EntitySystem& system, int32_t count) {
  EntityManager* m = system.get_entity_manager();
  m->register_entity_type("list_manager", [] { return std::make_unique<ResourceListManager>(); });
  m->initialize_entity("list_manager", 0, "list_manager", nullptr);
  system.update();
  auto* msg = new Message;
  // Parallel arrays: index i in each describes id i + 1, so every push in the loop must happen
  // once per id. A `count` of 0 leaves them all empty.
  std::vector<int32_t> ids, versions, sizes;
  std::vector<std::string> names, descriptions, filenames, md5s, dependencies;
  for (int32_t id = 1; id <= count; ++id) {
    ids.push_back(id);
    versions.push_back(1);
    sizes.push_back(0);
    names.emplace_back("TEXTURE");
    descriptions.push_back("texture " + std::to_string(id));
    filenames.emplace_back();
    md5s.emplace_back();
    dependencies.emplace_back();
  }
  msg->set_str_var("status", "OK");
  msg->set_int_array_var("ids", &ids);
  msg->set_int_array_var("versions", &versions);
  msg->set_string_array_var("names", &names);
  msg->set_string_array_var("descriptions", &descriptions);
  msg->set_string_array_var("filenames", &filenames);
  msg->set_int_array_var("sizes", &sizes);
  msg->set_string_array_var("md5s", &md5s);
  msg->set_string_array_var("dependency_list", &dependencies);
  msg->set_int_var("dont_get_previews", 1);
  system.post_message("resource_list", "list_manager", 0, msg, "resource_manager", 0);
  // The list is posted as a message, so the system gets three updates to deal with it before the
  // caller goes on.
  for (int i = 0; i < 3; ++i) system.update();
}

// A raw TEXTURE resource of `content_bytes` bytes that depend on its id.
inline Resource make_texture_resource(int32_t id, size_t content_bytes) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name("TEXTURE");
  r.set_description("texture " + std::to_string(id));
  r.set_storage_type(Resource::STORAGE_RAW);
  std::vector<uint8_t> bytes(content_bytes);
  // The cast keeps the sum modulo 256: id 3 at i = 30 gives 93 + 210 = 303, stored as 47.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(id * 31 + i * 7);
  r.get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  return r;
}
