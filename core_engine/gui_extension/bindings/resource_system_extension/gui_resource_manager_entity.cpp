/*
 * Answers the GUI's requests for textures and images through the texture manager and the
 * "resource_manager" entity. Textures are answered at once with an id, 0 when there is no texture
 * manager. Images arrive later: request_image records an entry and sends a message, the
 * resource_loaded handler puts the image into that entry, and is_image_loaded or get_image_texture
 * read it from there. An entry counts its users, so a request_image must be matched by a
 * release_image before the entry can go.
 */
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_resource_manager_entity.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_image.h"

namespace {

constexpr const char* kModule = "GUIResourceManager";

// A decimal number as atoi reads it: leading blanks and a sign, then digits;
// 0 when none follow.
int32_t number_after(const char* text) {
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

}  // namespace

GUIResourceManagerEntity::GUIResourceManagerEntity() = default;

GUIResourceManagerEntity::~GUIResourceManagerEntity() = default;

std::unique_ptr<Entity> GUIResourceManagerEntity::create() {
  return std::make_unique<GUIResourceManagerEntity>();
}

void GUIResourceManagerEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &GUIResourceManagerEntity::on_resource_loaded);
  add_message_handler("resource_load_failed", &GUIResourceManagerEntity::on_resource_load_failed);
}

uint32_t GUIResourceManagerEntity::get_texture(int32_t resource_id, int32_t priority) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (!textures) return 0;
  const uint32_t texture_id = textures->get_texture(resource_id, priority);
  mark_used(texture_id);
  return texture_id;
}

// The forms are told apart in this order: "#12" and "resource12" both ask for resource 12, and
// other text goes to the texture manager as a name. Null text gives 0.
uint32_t GUIResourceManagerEntity::get_image(const char* text, int32_t priority) {
  if (!text) return 0;
  if (text[0] == '#') return get_texture(number_after(text + 1), priority);
  const size_t prefix = std::strlen(kResourcePrefix);
  if (std::strncmp(text, kResourcePrefix, prefix) == 0) {
    return get_texture(number_after(text + prefix), priority);
  }
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (!textures) return 0;
  // Names are looked up in the resource list, never on disk.
  const uint32_t texture_id = textures->get_texture(std::string(text), priority);
  mark_used(texture_id);
  return texture_id;
}

// The caller's id is zeroed even when nothing was released, so a second call with the same
// variable does nothing.
void GUIResourceManagerEntity::release_texture(uint32_t& texture_id) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (textures && texture_id != 0 && textures->has_texture(texture_id)) {
    textures->release_texture_from_texture_id(texture_id);
  }
  texture_id = 0;
}

void GUIResourceManagerEntity::request_image(int32_t resource_id) {
  const auto found = entries_.find(resource_id);
  if (found != entries_.end()) {
    // A further request for a known id adds a user and sends no new message; the image, loaded or
    // still on its way, serves both.
    ++found->second.users;
    return;
  }
  auto* msg = new Message;
  msg->set_int_var("id", resource_id);
  send_message("request_resource_load", "resource_manager", 0, msg);
  ImageEntry entry;
  entry.resource_id = resource_id;
  entries_.emplace(resource_id, std::move(entry));
}

void GUIResourceManagerEntity::release_image(int32_t resource_id) {
  const auto found = entries_.find(resource_id);
  if (found == entries_.end()) return;
  // After two requests, the first release leaves users at 1 and the entry stays; the second brings
  // it to 0 and drops the entry's hold on the image.
  if (--found->second.users <= 0) entries_.erase(found);
}

bool GUIResourceManagerEntity::is_image_loaded(int32_t resource_id) {
  const auto found = entries_.find(resource_id);
  return found != entries_.end() && found->second.image;
}

CountedPtr<Image> GUIResourceManagerEntity::get_image_texture(int32_t resource_id) {
  const auto found = entries_.find(resource_id);
  return found == entries_.end() ? CountedPtr<Image>() : found->second.image;
}

void GUIResourceManagerEntity::on_resource_loaded(Message* msg) {
  auto* resource = dynamic_cast<ResourceEntity*>(ResourceEntity::live_pointer(*msg));
  if (!resource) {
    // Pointers arriving from the network are empty; a resource killed while
    // its notice waited is gone.
    log_message("GUI Resource Manager got a resource_loaded without its resource\n", kModule,
                Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  if (resource->get_type() != "IMAGE") {
    log_message("GUI Resource Manager got an invalid resource", kModule, Logger::WARNING, __FILE__,
                __LINE__);
    return;
  }
  const int32_t id = resource->get_resource_id();
  // The last user may have released the image while it was loading. Then there is no entry to
  // fill, but the resource is still handed back below.
  const auto found = entries_.find(id);
  if (found != entries_.end()) {
    if (auto* image = dynamic_cast<ResourceImage*>(resource))
      found->second.image = image->get_image();
  }
  send_message("resource_unparent", "resource", id);
}

void GUIResourceManagerEntity::on_resource_load_failed(Message*) {
  // The entry stays without an image: its users keep waiting.
}
