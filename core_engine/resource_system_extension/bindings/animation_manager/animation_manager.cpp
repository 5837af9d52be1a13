/*
 * Keeps one shared Animation per resource id and fills it when its resource arrives. A first
 * get_animation makes the entry, then either copies a resource that is loaded already or sends a
 * request to the resource manager, whose answer comes back as a resource_loaded or
 * resource_load_failed message. Both ways of loading end in on_resource_loaded, which writes into
 * the object already handed out, so a caller's pointer stays good across the load.
 */
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager.h"

#include <string>
#include <utility>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"

namespace {

const char* const kModule = "animation Manager";
const char* const kSource = "core_engine/resource_system_extension/bindings/animation_manager";

AnimationManager* instance = nullptr;

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// A missing variable and one of another type both give the fallback: with "resource_id" stored as
// a string, a fallback of 0 yields 0.
int32_t int_or(const DynamicDataStruct& record, const char* key, int32_t fallback) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == DynamicDataStruct::T_INT ? var->to_int() : fallback;
}

}  // namespace

AnimationManager::AnimationManager() {
  if (instance) {
    log_at("animation manager already instantiated. Singleton instance loaded more than once?!\n",
           kModule, Logger::ERROR_CRASH, __LINE__);
  }
  instance = this;
}

AnimationManager::~AnimationManager() {
  entries.clear();
  // A manager made later has taken over the pointer; destroying the older one must leave it in
  // place.
  if (instance == this) instance = nullptr;
}

AnimationManager* AnimationManager::get_singleton_instance() {
  return instance;
}

std::unique_ptr<Entity> AnimationManager::create() {
  return std::make_unique<AnimationManager>();
}

void AnimationManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &AnimationManager::on_resource_loaded_message);
  add_message_handler("resource_load_failed", &AnimationManager::on_resource_load_failed);
  add_message_handler("resource_list_by_type", &AnimationManager::on_resource_list_by_type);
}

void AnimationManager::creation_notify(Message* init_msg) {
  Entity::creation_notify(init_msg);
  auto* ask = new Message;
  ask->set_str_var("type", "animation");
  send_message("get_list_by_type", "list_manager", 0, ask);
}

CountedPtr<Animation> AnimationManager::get_animation(int32_t id) {
  auto found = entries.find(id);
  if (found != entries.end()) {
    // An entry is returned whatever its state, so a waiting id is not requested twice and a failed
    // one is not requested again.
    ++found->second->use_count;
    return found->second->animation;
  }
  auto entry = std::make_unique<AnimationEntry>();
  entry->use_count = 1;
  entry->animation = CountedPtr<Animation>::adopt(new Animation());
  // Taken before the entry is moved into the map, which leaves `entry` empty.
  CountedPtr<Animation> animation = entry->animation;
  // The entry must be in the map before on_resource_loaded looks the id up. Otherwise that call
  // would make a second entry with another Animation, and the caller's would stay empty.
  entries.emplace(id, std::move(entry));

  // Only a resource that is read and holds its clip can be copied now; one
  // still waiting, failed or of another type is asked for as if absent.
  EntityManager* entities = EntityManager::get_instance();
  // Without an entity manager or a fitting entity this is null, and the request below is sent.
  auto* existing =
      dynamic_cast<ResourceAnimation*>(entities ? entities->get_entity("resource", id) : nullptr);
  if (existing && existing->is_loaded() && existing->get_type() == "ANIMATION" &&
      existing->get_animation()) {
    // Fills the entry added above within this call, so the caller gets a loaded animation and no
    // request goes out.
    on_resource_loaded(existing);
    return animation;
  }
  auto* request = new Message;
  request->set_int_var("id", id);
  request->set_int_var("dont_fail", 0);
  request->set_int_var("priority", kRequestPriority);
  send_message("request_resource_load", "resource_manager", 0, request);
  return animation;
}

void AnimationManager::load_animation(int32_t id) {
  get_animation(id);
}

void AnimationManager::release_animation(int32_t) {}

bool AnimationManager::is_really_loaded(int32_t id) {
  // A failure marks nothing as loaded, so an id that has only failed answers false; the mesh
  // manager answers true in that case.
  auto found = entries.find(id);
  return found != entries.end() && found->second->animation &&
         found->second->animation->is_loaded();
}

void AnimationManager::on_resource_loaded(ResourceEntity* resource) {
  auto* source = dynamic_cast<ResourceAnimation*>(resource);
  // A null resource, or one that is no ResourceAnimation, gives an empty clip. The checks below
  // then return before the id is read through `resource`.
  CountedPtr<Animation> clip = source ? source->get_animation() : CountedPtr<Animation>();
  if (resource && resource->get_type() != "ANIMATION") {
    log_at("resource_loaded: loaded resource (" + std::to_string(resource->get_resource_id()) +
               ")is not an animation!\n",
           "animation manager", Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  if (!clip) {
    log_at("resource_loaded : Resource animation is NULL\n", kModule, Logger::ERROR_SEVERE,
           __LINE__);
    return;
  }
  const int32_t id = resource->get_resource_id();
  // For an unknown id operator[] adds a null pointer, which the next test turns into a full entry.
  std::unique_ptr<AnimationEntry>& entry = entries[id];
  if (!entry) {
    // An animation nobody asked for gets an entry too.
    entry = std::make_unique<AnimationEntry>();
    entry->animation = CountedPtr<Animation>::adopt(new Animation());
  }
  Animation& target = *entry->animation;
  // Shares the clip's channels; every holder sees the new contents.
  target = *clip;
  entry->name = resource->get_description();
  // Set after the assignment, which replaces the contents, and before the loaded notice, so
  // listeners find both the clip and its id in place.
  target.set_resource_id(id);
  target.on_resource_loaded(&target);
}

void AnimationManager::on_resource_loaded_message(Message* msg) {
  if (refused_from_network(msg)) return;
  Entity* live = ResourceEntity::live_pointer(*msg);
  if (!live) return;
  auto* resource = dynamic_cast<ResourceEntity*>(live);
  // An entity that is no ResourceEntity is passed on as null, which on_resource_loaded logs; the
  // id to give back then comes from the message.
  const int32_t id = resource ? resource->get_resource_id() : int_or(*msg, "resource_id", 0);
  on_resource_loaded(resource);
  // Sent even when nothing could be copied, so a resource of the wrong type is given back too.
  send_message("resource_unparent", "resource", id);
}

void AnimationManager::on_resource_load_failed(Message* msg) {
  if (refused_from_network(msg)) return;
  const int32_t id = int_or(*msg, "resource_id", 0);
  // As a loaded one, given back at once: the entry keeps the error.
  if (ResourceEntity::failure_keeps_parent(*msg)) {
    send_message("resource_unparent", "resource", id);
  }
  auto found = entries.find(id);
  if (found == entries.end()) {
    log_at("resource_load_failed: failed unrequested animation?\n", kModule, Logger::ERROR_SEVERE,
           __LINE__);
    return;
  }
  const DynamicDataStruct::Var* reason = msg->lookup("reason");
  log_at("animation resource " + std::to_string(id) + " failed (" +
             (reason ? std::string(reason->c_str()) : std::string()) + ")",
         kModule, Logger::INFO, __LINE__);
  // Only the name records the failure; the Animation object stays, so pointers to it remain valid.
  found->second->name = "error animation";
}

void AnimationManager::on_resource_list_by_type(Message*) {}

bool AnimationManager::refused_from_network(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at(log_prefix() + "Refused " + msg->get_type() + " from the network (" +
             msg->sender.to_string() + ")\n",
         kModule, Logger::WARNING, __LINE__);
  return true;
}
