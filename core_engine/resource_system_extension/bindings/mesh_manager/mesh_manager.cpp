/*
 * Hands out meshes by resource id and fills them in place when their resources arrive. The first
 * get_mesh makes an entry with a placeholder and sends the request; on_resource_loaded copies the
 * real mesh into that entry and queues the id, and the timer announces queued ids one per call.
 * Failures, and resources without a mesh, skip the queue and are announced at once. The use count
 * decides when an entry goes, and an answer that comes after its entry has gone only leads to the
 * resource being given back.
 */
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"

#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"

namespace {

const char* const kModule = "Mesh Manager";
const char* const kSource =
    "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager";

MeshManager* instance = nullptr;

void log_at(const std::string& text, int level, int line, const char* module = kModule) {
  log_message(text, module, level, kSource, line);
}

// The mesh made a copy of the engine's placeholder.
void make_placeholder(Mesh& mesh) {
  // When no placeholder can be made the mesh keeps what it has.
  if (CountedPtr<Mesh> placeholder = MeshUtils::make_placeholder_mesh(IDENTITY)) {
    mesh.copy_structure(*placeholder);
  }
}

}  // namespace

MeshManager::MeshEntry::~MeshEntry() {
  // The destructor's body runs before the members are destroyed, so the mesh still exists while
  // scripts are told to let go of it.
  script_object_destroyed(&mesh);
}

MeshManager::MeshManager() {
  if (instance) {
    log_at("Mesh manager already instantiated. Singleton instance loaded more than once?!\n",
           Logger::ERROR_CRASH, __LINE__);
  }
  instance = this;
  loaded_timer.set_wait_time(1);
  loaded_timer.set_retrigger_interval(1);
  // Each firing announces at most one id, which spreads the listeners' work over several frames
  // when many meshes arrive together.
  loaded_timer.event.connect(sigc::mem_fun(*this, &MeshManager::process_loaded_queue));
  loaded_timer.start();
}

MeshManager::~MeshManager() {
  // Stopped before the entries go, so the queue is not worked on while they are being destroyed.
  loaded_timer.stop();
  entries.clear();
  if (instance == this) instance = nullptr;
}

std::unique_ptr<Entity> MeshManager::create() {
  return std::make_unique<MeshManager>();
}

MeshManager* MeshManager::get_singleton_instance() {
  return instance;
}

void MeshManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &MeshManager::on_resource_loaded);
  add_message_handler("resource_load_failed", &MeshManager::on_resource_load_failed);
}

void MeshManager::shutdown_entity(Message* msg) {
  Entity::shutdown_entity(msg);
}

// The static_skeleton flag travels only with the request of the first call; a later call gets the
// existing mesh whatever it passes.
Mesh* MeshManager::get_mesh(int32_t id, bool static_skeleton) {
  auto found = entries.find(id);
  if (found != entries.end()) {
    ++found->second->use_count;
    return &found->second->mesh;
  }
  auto entry = std::make_unique<MeshEntry>();
  entry->use_count = 1;
  make_placeholder(entry->mesh);
  // The mesh lives inside the heap entry, so its address survives both the move into the map and
  // any rehash.
  Mesh* mesh = &entry->mesh;
  entries.emplace(id, std::move(entry));
  auto* msg = new Message;
  msg->set_int_var("id", id);
  msg->set_int_var("dont_fail", 0);
  msg->set_int_var("priority", 10);
  if (static_skeleton) msg->metadata.set_bool_var("static_skeleton", true);
  send_message("request_resource_load", "resource_manager", 0, msg);
  return mesh;
}

void MeshManager::release_mesh(int32_t id) {
  auto found = entries.find(id);
  if (found == entries.end()) return;
  // After two get_mesh calls the first release leaves a count of 1 and returns here; the second
  // reaches 0 and removes the entry.
  if (--found->second->use_count > 0) return;
  // While the request is still open there is nothing to give back. The handlers do it when the
  // answer comes and finds no entry.
  if (found->second->resource || found->second->failed_resource_held) {
    send_message("resource_unparent", "resource", id);
  }
  entries.erase(found);
}

bool MeshManager::is_really_loaded(int32_t id) {
  auto found = entries.find(id);
  return found != entries.end() && found->second->loaded;
}

MeshManager::LoadedSignal* MeshManager::get_mesh_loaded_signal(int32_t id) {
  auto found = entries.find(id);
  if (found == entries.end()) {
    log_at("get_mesh_loaded_signal: mesh " + std::to_string(id) + " was not requested",
           Logger::WARNING, __LINE__);
    return nullptr;
  }
  return &found->second->loaded_signal;
}

void MeshManager::announce(int32_t id, MeshEntry& entry) {
  // Clearing right after the emission makes each connection fire once. Listeners run before the
  // mesh gets its resource id and its own loaded notice.
  entry.loaded_signal.emit(&entry.mesh);
  entry.loaded_signal.clear();
  entry.mesh.set_resource_id(id);
  entry.mesh.on_resource_loaded(&entry.mesh);
}

void MeshManager::process_loaded_queue() {
  if (loaded_queue.empty()) return;
  const int32_t id = loaded_queue.front();
  loaded_queue.pop_front();
  auto found = entries.find(id);
  // The last holder may have released the id while it waited in the queue; it is then dropped.
  if (found == entries.end()) return;
  announce(id, *found->second);
}

void MeshManager::on_resource_loaded(Message* msg) {
  if (Entity::refused_from_network(msg)) return;
  Entity* entity = ResourceEntity::live_pointer(*msg);
  if (!entity) {
    log_at("resource_loaded : Resource mesh is NULL\n", Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  auto* resource = dynamic_cast<ResourceMesh*>(entity);
  auto* as_resource = dynamic_cast<ResourceEntity*>(entity);
  // An entity that is no resource has no resource id, so its instance number serves for the log
  // text.
  const int32_t id = as_resource ? as_resource->get_resource_id() : entity->get_instance();
  if (!resource || resource->get_type() != "MESH") {
    log_at("resource_loaded: loaded resource (" + std::to_string(id) + ")is not a mesh!\n",
           Logger::ERROR_SEVERE, __LINE__, "Mesh manager");
    return;
  }
  auto found = entries.find(id);
  if (found == entries.end()) {
    send_message("resource_unparent", "resource", id);
    return;
  }
  MeshEntry& entry = *found->second;
  // Stored before the mesh is looked at, so that release_mesh gives the resource back even when it
  // holds no mesh.
  entry.resource = resource;
  Mesh* mesh = resource->get_mesh();
  if (!mesh) {
    // A resource without a mesh ends as a failure does.
    entry.name = "error mesh";
    entry.loaded = true;
    announce(id, entry);
    return;
  }
  // Copies into the entry's own mesh instead of swapping a pointer, because callers already hold
  // this address.
  entry.mesh.init_copy(*mesh);
  entry.name = resource->get_description();
  entry.loaded = true;
  // The id counts as loaded from here on, though its signal fires only when the timer reaches it.
  // With three arrivals in one frame, the third waits for the third firing.
  loaded_queue.push_back(id);
}

void MeshManager::on_resource_load_failed(Message* msg) {
  if (Entity::refused_from_network(msg)) return;
  const DynamicDataStruct::Var* id_var = msg->lookup("resource_id");
  const int32_t id = id_var && id_var->type() == DynamicDataStruct::T_INT ? id_var->to_int() : 0;
  const bool held = ResourceEntity::failure_keeps_parent(*msg);
  auto found = entries.find(id);
  if (found == entries.end()) {
    log_at("resource_load_failed: failed unrequested mesh?\n", Logger::ERROR_SEVERE, __LINE__);
    // Released before the failure came: nothing holds it any more.
    if (held) send_message("resource_unparent", "resource", id);
    return;
  }
  const DynamicDataStruct::Var* reason = msg->lookup("reason");
  log_at("Mesh resource " + std::to_string(id) + " failed (" +
             (reason && reason->type() == DynamicDataStruct::T_STRING ? reason->c_str() : "") + ")",
         Logger::INFO, __LINE__);
  MeshEntry& entry = *found->second;
  // Let go with the last release.
  entry.failed_resource_held = entry.failed_resource_held || held;
  // Gives the mesh the placeholder's structure again, so holders of a failed id still have
  // something to draw.
  make_placeholder(entry.mesh);
  entry.name = "error mesh";
  entry.loaded = true;
  announce(id, entry);
}
