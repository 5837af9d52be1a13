/*
 * Turns texture resources into renderer texture ids, counts their uses, and carries each one from
 * load request to upload. A request creates or revives a record and queues a message that a timer
 * tick sends to the resource manager. The answering resource_loaded message builds the texture at
 * once, or leaves it for a later tick when the record is deferred. Ids of released records wait in
 * a queue of their own, one handled per tick. records_by_texture owns the records and
 * records_by_resource only points into them, so an entry must leave the index before its record is
 * destroyed. The recursive mutex guards both maps and the queues.
 */
#include "core_engine/resource_system_extension/bindings/texture_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"

namespace {

// Both spellings are in use, one per message (see each log call).
const char* const kModule = "TextureManager";
const char* const kSpacedModule = "Texture Manager";
const char* const kSource = "core_engine/resource_system_extension/bindings/texture_manager";
// Address of the start_timer message that a call off the main thread sends to this manager.
const char* const kManagerName = "texture_manager";
// Dropped textures the back end asks for again, and persistence re-requests.
constexpr int32_t kRerequestPriority = -10;

// The newest manager. A later constructor overwrites it, and a destructor clears it only if it
// still points at the object being destroyed.
TextureManager* instance = nullptr;

// Callers pass their own __LINE__, so the log names the place of the event and not this helper.
void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// Unlocks on scope exit unless released earlier by hand.
class Hold {
 public:
  explicit Hold(Mutex& m) : m_(m) { m_.lock(); }
  ~Hold() {
    if (held_) m_.unlock();
  }
  // A copy would unlock the same mutex a second time.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  // Clearing held_ turns a second release, and the destructor's unlock, into a no-op.
  void release() {
    if (held_) m_.unlock();
    held_ = false;
  }

 private:
  Mutex& m_;
  bool held_ = true;
};

// The tests run left to right, so a null texture is never dereferenced. A texture object without
// frames or without mip bytes counts as having no pixels.
bool has_pixels(const CSPTexture& texture) {
  return texture && texture->get_frame_count() > 0 && texture->get_mip_data(-1, 0) &&
         texture->get_mip_size(-1, 0) > 0;
}

}  // namespace

// A second manager only logs a warning and then takes over both the singleton pointer and the
// renderer's loader. The request timer starts here, while the unload timer is merely connected and
// waits for set_unload_timer_enabled(true).
TextureManager::TextureManager() {
  if (instance) {
    log_at("Texture manager already instantiated\n", kSpacedModule, Logger::WARNING, __LINE__);
  }
  instance = this;
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->set_texture_loader(this);
  request_timer.event.connect(sigc::mem_fun(*this, &TextureManager::process_requests));
  request_timer.start();
  unload_timer.event.connect(sigc::mem_fun(*this, &TextureManager::unload_unused_textures));
}

// Cuts the sources of calls first (the variable's signal, both timers, the renderer's loader
// pointer) and only then empties the containers under the lock.
TextureManager::~TextureManager() {
  lod_connection.disconnect();
  request_timer.stop();
  unload_timer.stop();
  if (Renderizer* renderer = Renderizer::get_instance()) {
    // A newer manager may have become the loader by now, and it must keep that role.
    if (renderer->texture_loader == this) renderer->set_texture_loader(nullptr);
  }
  {
    Hold hold(mutex);
    records_by_resource.clear();
    records_by_texture.clear();
    pending_requests.clear();
    unregister_queue.clear();
    loaded_queue.clear();
  }
  if (instance == this) instance = nullptr;
}

std::unique_ptr<Entity> TextureManager::create() {
  return std::make_unique<TextureManager>();
}

TextureManager* TextureManager::get_singleton_instance() {
  return instance;
}

// ---- Entity ----

void TextureManager::register_message_handlers() {
  Entity::register_message_handlers();
  // Each of these four handlers first drops a message that came from the network.
  add_message_handler("resource_loaded", &TextureManager::on_resource_loaded);
  add_message_handler("resource_load_failed", &TextureManager::on_resource_load_failed);
  add_message_handler("start_timer", &TextureManager::on_start_timer);
  add_message_handler("reload_textures", &TextureManager::on_reload_textures);
}

void TextureManager::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    // Disconnecting first keeps a repeated creation notice from leaving two connections, which
    // would reload twice for one change.
    lod_connection.disconnect();
    // Null options mean that a change of the variable reloads the resource-backed textures except
    // the persistent ones.
    lod_connection = vars->get_variable_signal("vg_texture_lod").connect([this](const char*) {
      reload(nullptr);
    });
  }
}

void TextureManager::shutdown_entity(Message* msg) {
  {
    // A queued resource is still owed the resource_unparent that take_loaded would send after
    // building it. No later tick will build these, so they are given back here, before the base
    // class shuts down.
    Hold hold(mutex);
    for (const auto& [request_id, loaded] : loaded_queue) {
      send_message("resource_unparent", "resource", loaded.resource_id);
    }
    loaded_queue.clear();
  }
  Entity::shutdown_entity(msg);
}

// True tells the handler to return without acting on the message. Local messages pass without a
// log line.
bool TextureManager::refused_from_network(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at("Refused " + std::string(msg->get_type()) + " from the network (" +
             msg->sender.to_string() + ")\n",
         kModule, Logger::WARNING, __LINE__);
  return true;
}

// ---- requests ----

void TextureManager::ensure_request_timer() {
  // Only the main thread touches the timer directly. Other threads send a message, and
  // on_start_timer starts it when that arrives.
  if (is_main_thread()) {
    if (!request_timer.is_started()) request_timer.start();
  } else {
    send_message("start_timer", kManagerName, 0);
  }
}

// pending_count is the number of records whose pending flag is set. It changes only when the flag
// flips, so a reload during a load does not count the record twice.
void TextureManager::set_pending(TextureRecord& record) {
  if (!record.pending) ++pending_count;
  record.pending = true;
}

// Counterpart of set_pending, with the same guard: ending a load that is not pending leaves the
// count alone. Code that erases a pending record lowers the count itself.
void TextureManager::clear_pending(TextureRecord& record) {
  if (record.pending) --pending_count;
  record.pending = false;
}

// Keeps one waiting request per resource: a later call replaces the entry, with its own priority
// and a higher request id. The caller holds the mutex.
void TextureManager::queue_request(int32_t resource_id, int32_t priority, uint32_t texture_id) {
  pending_requests.erase(resource_id);
  ++last_request_id;
  pending_requests[resource_id] = {last_request_id, resource_id, priority, texture_id};
  ensure_request_timer();
}

// Also false when there is no list manager, so a caller that must tell "unknown" from "another
// type" checks the list first.
bool TextureManager::is_texture_resource(int32_t resource_id) {
  ResourceListManager* list = ResourceListManager::get_instance();
  return list && list->get_type_name(resource_id) == "TEXTURE";
}

uint32_t TextureManager::get_texture(int32_t resource_id, int32_t priority) {
  ResourceListManager* list = ResourceListManager::get_instance();
  // Before the list is ready the type cannot be known, so the id is accepted. build() checks the
  // type again when the resource arrives.
  if (list && list->is_ready() && !is_texture_resource(resource_id)) {
    log_at("Requested non-texture ID " + std::to_string(resource_id) + "\n", kModule,
           Logger::ERROR_SEVERE, __LINE__);
    return 0;
  }
  Hold hold(mutex);
  auto found = records_by_resource.find(resource_id);
  if (found != records_by_resource.end()) {
    TextureRecord& record = *found->second;
    // Each successful call on an existing record counts as one use, even while the texture is
    // absent, and needs a matching release.
    ++record.use_count;
    // A pending record shares the load under way. A failed load also leaves loaded set, so asking
    // again returns the same id without a new attempt.
    if (record.loaded || record.pending) return record.texture_id;
    // Its graphics copy was dropped: load it again.
    set_pending(record);
    if (record.handle) record.handle->set_state(TextureHandle::LOADING);
    queue_request(resource_id, priority, record.texture_id);
    return record.texture_id;
  }
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return 0;
  auto record = std::make_unique<TextureRecord>();
  record->texture_id = renderer->new_texture_id();
  record->resource_id = resource_id;
  record->handle = renderer->get_texture_handle(record->texture_id);
  // The reference stays valid after the move below, because only ownership changes hands and the
  // record itself stays where it is.
  TextureRecord& made = *record;
  records_by_resource[resource_id] = record.get();
  records_by_texture[made.texture_id] = std::move(record);
  queue_request(resource_id, priority, made.texture_id);
  set_pending(made);
  if (made.handle) made.handle->set_state(TextureHandle::LOADING);
  return made.texture_id;
}

uint32_t TextureManager::get_texture(const std::string& name, int32_t priority) {
  ResourceListManager* list = ResourceListManager::get_instance();
  if (name.empty() || !list) return 0;
  // The bare name wins over the extensions, which are tried in this order: "wall" is looked up as
  // "wall", then "wall.tga", "wall.png" and "wall.dds". The first hit ends the search.
  for (const char* suffix : {"", ".tga", ".png", ".dds"}) {
    const int32_t id = list->find_id_by_name(name + suffix);
    if (id != -1) return get_texture(id, priority);
  }
  return 0;
}

// Marks the record so that on_resource_loaded queues the arrival for a timer tick instead of
// building it inside the message. The flag sits on the shared record, so it applies to everyone
// who uses this texture.
uint32_t TextureManager::get_texture_deferred(int32_t resource_id, int32_t priority) {
  const uint32_t texture_id = get_texture(resource_id, priority);
  Hold hold(mutex);
  auto found = records_by_texture.find(texture_id);
  if (found != records_by_texture.end()) found->second->deferred = true;
  return texture_id;
}

// Loads and registers the texture within the call. An existing record is answered as it stands,
// even if its load is pending or its graphics copy was dropped, and this adds no use.
uint32_t TextureManager::get_texture_inmediate(int32_t resource_id) {
  if (resource_id == 0) return 0;
  {
    // This hold ends before the blocking load, so other threads can use the manager meanwhile.
    // That is why the lookup is repeated afterwards.
    Hold hold(mutex);
    auto found = records_by_resource.find(resource_id);
    if (found != records_by_resource.end()) return found->second->texture_id;
  }
  ResourceManager* resources = ResourceManager::get_instance();
  Renderizer* renderer = Renderizer::get_instance();
  if (!resources || !renderer) return 0;
  Entity* entity = resources->get_resource_immediate(resource_id);
  if (!entity) return 0;
  uint32_t texture_id = 0;
  {
    Hold hold(mutex);
    auto* resource = dynamic_cast<ResourceTexture*>(entity);
    CSPTexture texture = resource ? resource->get_texture() : CSPTexture();
    if (texture) {
      // Another thread may have asked for it meanwhile.
      auto found = records_by_resource.find(resource_id);
      if (found != records_by_resource.end()) {
        texture_id = found->second->texture_id;
      } else {
        // No handle is stored, so unload() passes over this record until a later build gives it
        // one.
        auto record = std::make_unique<TextureRecord>();
        record->loaded = true;
        record->texture_id = renderer->add_texture(texture);
        record->resource_id = resource_id;
        texture_id = record->texture_id;
        records_by_resource[resource_id] = record.get();
        records_by_texture[texture_id] = std::move(record);
      }
    }
  }
  // Pairs with get_resource_immediate on every path that got an entity, whether or not a texture
  // came of it.
  resources->release_resource(resource_id);
  return texture_id;
}

// ---- releases ----

void TextureManager::drop_record(TextureRecord* record) {
  // The renderer's id goes back whether or not the texture arrived: one
  // released while pending, or after an idle unload, kept its renderer
  // record for ever.
  unregister_queue.push_back(record->texture_id);
  // The queue is emptied by timer ticks, and the timer may have stopped when it last ran out of
  // work.
  ensure_request_timer();
  if (record->pending) --pending_count;
  auto by_resource = records_by_resource.find(record->resource_id);
  // Only the record's own entry may go. A registered texture has resource id -1 and no entry here.
  if (by_resource != records_by_resource.end() && by_resource->second == record) {
    records_by_resource.erase(by_resource);
  }
  // Comes last because it destroys the record, and the pointer must not be used afterwards.
  records_by_texture.erase(record->texture_id);
}

// Takes back one use and drops the record at zero. With two uses, the first release leaves 1 and
// returns, and the second reaches 0. If the handle then still has kSharedHandleOwners references
// or more, the record stays with a count of 0, and a later release can drop it.
void TextureManager::release_texture(int32_t resource_id) {
  Hold hold(mutex);
  auto found = records_by_resource.find(resource_id);
  if (found == records_by_resource.end()) return;
  TextureRecord* record = found->second;
  // The guard keeps the count from wrapping or going negative. A record already at 0 goes on to
  // the handle check.
  if (record->use_count > 0) --record->use_count;
  if (record->use_count != 0) return;
  if (record->handle && record->handle->get_ref_count() >= kSharedHandleOwners) return;
  drop_record(record);
}

// Follows the rules of release_texture, but finds the record by texture id and so also reaches
// registered textures, which have no resource entry.
void TextureManager::release_texture_from_texture_id(uint32_t texture_id) {
  if (texture_id == 0) return;
  Hold hold(mutex);
  auto found = records_by_texture.find(texture_id);
  if (found == records_by_texture.end()) return;
  TextureRecord* record = found->second.get();
  if (record->use_count > 0) --record->use_count;
  if (record->use_count != 0) return;
  if (record->handle && record->handle->get_ref_count() >= kSharedHandleOwners) return;
  drop_record(record);
}

// ---- registered textures ----

uint32_t TextureManager::register_texture(const CSPTexture& texture) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!texture || !renderer) return 0;
  auto record = std::make_unique<TextureRecord>();
  record->loaded = true;
  // No resource stands behind this texture, so it could not be loaded again once dropped. Being
  // persistent keeps unload() away from it.
  record->persistent = true;
  record->texture_id = renderer->add_texture(texture);
  record->resource_id = -1;
  // The renderer gave no id: the record is discarded before it enters the map.
  if (record->texture_id == 0) return 0;
  record->handle = renderer->get_texture_handle(record->texture_id);
  if (record->handle) {
    record->handle->set_state(TextureHandle::LOADED);
    record->handle->set_texture_resource_id(-1);
    record->handle->set_texture_id(record->texture_id);
  }
  const uint32_t texture_id = record->texture_id;
  Hold hold(mutex);
  records_by_texture[texture_id] = std::move(record);
  return texture_id;
}

// Ignores the use count and any shared handle, and gives the id to the renderer directly instead
// of through unregister_queue.
void TextureManager::unregister_texture(uint32_t texture_id) {
  Hold hold(mutex);
  auto found = records_by_texture.find(texture_id);
  if (found == records_by_texture.end()) return;
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->queue_texture_id(texture_id);
  TextureRecord* record = found->second.get();
  auto by_resource = records_by_resource.find(record->resource_id);
  if (by_resource != records_by_resource.end() && by_resource->second == record) {
    records_by_resource.erase(by_resource);
  }
  if (record->pending) --pending_count;
  records_by_texture.erase(found);
}

// ---- persistence and pixels ----

bool TextureManager::set_texture_persistent(uint32_t texture_id, bool on) {
  Hold hold(mutex);
  TextureRecord* record = get_record(texture_id);
  if (!record) return false;
  const bool was = record->persistent;
  record->persistent = on;
  // A texture that was unloaded while not persistent is asked for again. If its load is already
  // pending, get_texture adds no second request.
  if (on && !record->loaded) {
    // The mutex is recursive: the request runs under this hold.
    get_texture(record->resource_id, kRerequestPriority);
    // The request does not count as a use.
    if (TextureRecord* again = get_record(texture_id); again && again->use_count > 0) {
      // A count of 1 becomes 2 inside get_texture and returns to 1 here.
      --again->use_count;
    }
  }
  return was;
}

// The flag is read by build() when a resource arrives, so a texture already uploaded is unaffected
// until its next load.
void TextureManager::set_release_pixels(uint32_t texture_id, bool on) {
  Hold hold(mutex);
  if (TextureRecord* record = get_record(texture_id)) record->release_pixels = on;
}

// True only if the pixels are there now. False covers both an unknown id and a load still to
// finish, so a caller asks again later.
bool TextureManager::request_pixels(uint32_t texture_id) {
  Hold hold(mutex);
  TextureRecord* record = get_record(texture_id);
  if (!record) return false;
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer && has_pixels(renderer->get_texture(texture_id))) return true;
  if (!record->loaded && record->pending) {
    // The load under way keeps its pixels.
    record->release_pixels = false;
  } else if (record->loaded && !record->pending) {
    // With loaded still set, get_texture would return early and queue nothing.
    record->loaded = false;
    record->release_pixels = false;
    get_texture(record->resource_id, kRerequestPriority);
  }
  return false;
}

// ---- queries ----

TextureManager::TextureRecord* TextureManager::get_record(uint32_t texture_id) {
  // This hold ends on return, after which another thread may erase the record. Callers that use
  // the pointer therefore take the recursive mutex themselves first.
  Hold hold(mutex);
  auto found = records_by_texture.find(texture_id);
  return found == records_by_texture.end() ? nullptr : found->second.get();
}

TextureManager::TextureRecord* TextureManager::get_record_by_resource(int32_t resource_id) {
  Hold hold(mutex);
  auto found = records_by_resource.find(resource_id);
  return found == records_by_resource.end() ? nullptr : found->second;
}

bool TextureManager::has_texture(uint32_t texture_id) {
  return get_record(texture_id) != nullptr;
}

int32_t TextureManager::get_texture_resource_id(uint32_t texture_id) {
  Hold hold(mutex);
  TextureRecord* record = get_record(texture_id);
  return record ? record->resource_id : -1;
}

// Loaded means that the load has ended: a failed one also answers true.
bool TextureManager::is_really_loaded(uint32_t texture_id) {
  Hold hold(mutex);
  TextureRecord* record = get_record(texture_id);
  return record && record->loaded;
}

bool TextureManager::is_resource_really_loaded(int32_t resource_id) {
  Hold hold(mutex);
  TextureRecord* record = get_record_by_resource(resource_id);
  return record && record->loaded;
}

// Reports a resource that could not be loaded. A failure inside build() does not set this flag.
bool TextureManager::has_errors(uint32_t texture_id) {
  Hold hold(mutex);
  TextureRecord* record = get_record(texture_id);
  return record && record->error;
}

// Answers 0 when there is no record. It neither requests the texture nor counts a use.
uint32_t TextureManager::check_if_registered(int32_t resource_id) {
  Hold hold(mutex);
  TextureRecord* record = get_record_by_resource(resource_id);
  return record ? record->texture_id : 0;
}

TextureManager::LoadedSignal* TextureManager::get_loaded_signal(uint32_t texture_id) {
  Hold hold(mutex);
  TextureRecord* record = get_record(texture_id);
  if (!record) {
    log_at("Texture has not been requested\n", kSpacedModule, Logger::WARNING, __LINE__);
    return nullptr;
  }
  if (record->loaded) {
    log_at("Texture already loaded, returning NULL signal\n", kSpacedModule, Logger::WARNING,
           __LINE__);
  }
  // The pointer leads into the record, so it is valid only until the record is released or
  // unregistered.
  return &record->loaded_signal;
}

// Counts the records marked loaded, failed loads included, and leaves out pending and unloaded
// ones.
int32_t TextureManager::get_texture_count() {
  Hold hold(mutex);
  int32_t count = 0;
  for (const auto& [id, record] : records_by_texture) count += record->loaded ? 1 : 0;
  return count;
}

bool TextureManager::busy() {
  Hold hold(mutex);
  // A tick empties pending_requests as soon as the messages are sent, while pending_count stays up
  // until the answers are handled, so both are needed.
  return !pending_requests.empty() || pending_count != 0;
}

uint64_t TextureManager::get_last_request_id() {
  Hold hold(mutex);
  return last_request_id;
}

uint64_t TextureManager::get_last_loaded_id() {
  Hold hold(mutex);
  return last_loaded_id;
}

// The hold does not outlast the call, so a caller that walks on from this iterator must keep the
// records from changing meanwhile.
TextureManager::RecordMap::const_iterator TextureManager::get_shared_handle() {
  Hold hold(mutex);
  return records_by_texture.cbegin();
}

// ---- batches ----

void TextureManager::process_requests() {
  // One tick sends all waiting requests, but handles at most one released id and builds at most
  // one deferred arrival, which spreads that work over several ticks.
  Hold hold(mutex);
  for (const auto& [resource_id, request] : pending_requests) {
    auto* msg = new Message;
    msg->set_int_var("id", request.resource_id);
    msg->set_int_var("priority", request.priority);
    msg->set_int_var("dont_fail", 0);
    // The metadata is where on_resource_loaded looks for the request id when the answer arrives.
    msg->metadata.set_int_var("texture_id", static_cast<int32_t>(request.texture_id));
    uint8_t bytes[8];
    // Lowest byte first, the order in which on_resource_loaded reads them: id 258 travels as 2, 1
    // and six zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(request.request_id >> (8 * i));
    msg->metadata.set_data_var("request_id", bytes, sizeof bytes);
    send_message("request_resource_load", "resource_manager", 0, msg);
  }
  pending_requests.clear();

  if (!unregister_queue.empty()) {
    const uint32_t texture_id = unregister_queue.front();
    unregister_queue.pop_front();
    if (Renderizer* renderer = Renderizer::get_instance()) {
      TextureRecord* record = get_record(texture_id);
      // After drop_record the record is gone and the id goes to the renderer. fail() queues the id
      // of a living record, and while that record has uses the id is kept.
      const bool in_use = record && record->use_count != 0 && (record->loaded || record->pending);
      if (!in_use) renderer->queue_texture_id(texture_id);
    }
  }

  if (!loaded_queue.empty()) take_oldest_loaded();

  // Each tick takes only one entry from either queue, so the timer must run on while one of them
  // holds more. ensure_request_timer starts it again for new work.
  if (loaded_queue.empty() && unregister_queue.empty()) request_timer.stop();
}

void TextureManager::take_loaded(uint64_t request_id, ResourceEntity& entity) {
  // Keeps the highest id seen: after request 7, a late arrival of request 5 leaves it at 7.
  last_loaded_id = std::max(last_loaded_id, request_id);
  // Read before build(), whose signal runs outside code. Afterwards only the id is used, not the
  // entity.
  const int32_t resource_id = entity.get_resource_id();
  build(entity);
  // Sent whatever the outcome of build(), since the resource is no longer needed here.
  send_message("resource_unparent", "resource", resource_id);
}

void TextureManager::take_oldest_loaded() {
  // Takes the lowest request id: with 9, 4 and 6 waiting, 4 is built first. The queue must not be
  // empty, which both callers check.
  auto oldest = std::min_element(loaded_queue.begin(), loaded_queue.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
  const uint64_t request_id = oldest->first;
  // Copied because the erase below destroys the entry. The entry goes before the build, so code
  // run by the loaded signal does not find it again.
  const LoadedResource loaded = oldest->second;
  loaded_queue.erase(oldest);
  EntityManager* entities = EntityManager::get_instance();
  // The resource may have gone while it waited. The stored pointer is only compared until the
  // entity manager confirms that it still belongs to this id.
  if (entities && entities->get_entity("resource", loaded.resource_id) == loaded.entity) {
    take_loaded(request_id, *loaded.entity);
  }
}

// Builds the deferred arrivals without waiting for ticks, in request order. Entries added while it
// runs are built too.
void TextureManager::process_all_loaded() {
  Hold hold(mutex);
  while (!loaded_queue.empty()) take_oldest_loaded();
}

// Gives the waiting resources back without building them. The records are left as they are.
void TextureManager::discard_loaded() {
  Hold hold(mutex);
  for (const auto& [request_id, loaded] : loaded_queue) {
    send_message("resource_unparent", "resource", loaded.resource_id);
  }
  loaded_queue.clear();
}

// Governs the periodic idle unloading only: unload_all_textures works with the timer off.
void TextureManager::set_unload_timer_enabled(bool on) {
  if (on) {
    if (!unload_timer.is_started()) unload_timer.start();
  } else {
    unload_timer.stop();
  }
}

// ---- arrivals ----

void TextureManager::on_resource_loaded(Message* msg) {
  if (refused_from_network(msg)) return;
  // A null pointer and an entity that is no resource both come out null here, so one check covers
  // them.
  auto* entity = dynamic_cast<ResourceEntity*>(ResourceEntity::live_pointer(*msg));
  if (!entity) {
    log_at("Ignored resource_loaded without a live resource\n", kModule, Logger::ERROR_MINOR,
           __LINE__);
    return;
  }
  const int32_t resource_id = entity->get_resource_id();
  int32_t size = 0;
  const DynamicDataStruct::Var* request_var = msg->metadata.lookup("request_id");
  // Checking the type first means the bytes are fetched only from a data variable. Anything but
  // exactly eight bytes is refused below, and the resource is given back.
  const void* bytes = request_var && request_var->type() == DynamicDataStruct::T_DATA
                          ? msg->metadata.get_data_var("request_id", size)
                          : nullptr;
  if (!bytes || size != 8) {
    log_at("Ignored resource_loaded of resource " + std::to_string(resource_id) +
               " without an 8-byte request id\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    send_message("resource_unparent", "resource", resource_id);
    return;
  }
  uint64_t request_id = 0;
  for (int i = 0; i < 8; ++i) {
    // Each byte is widened to 64 bits before the shift, because a plain int could not be shifted
    // by up to 56. The bytes 2, 1 and six zeros give 258 again.
    request_id |= uint64_t{static_cast<const uint8_t*>(bytes)[i]} << (8 * i);
  }

  // Held through the build, so another thread cannot release the record between the lookup and the
  // upload.
  Hold hold(mutex);
  TextureRecord* record = get_record_by_resource(resource_id);
  if (!record) {
    // Released meanwhile: the resource need not stay.
    send_message("resource_unparent", "resource", resource_id);
    return;
  }
  if (record->deferred) {
    // The resource keeps its parent while it waits, and take_loaded sends the resource_unparent
    // after the build.
    loaded_queue[request_id] = {entity, resource_id};
    ensure_request_timer();
    return;
  }
  take_loaded(request_id, *entity);
}

// Ends the load so that nothing goes on waiting: loaded is set although there is no picture, and
// the pending count drops. The caller holds the mutex.
void TextureManager::fail(TextureRecord& record, const std::string& message) {
  record.name = "ERROR";
  record.loaded = true;
  clear_pending(record);
  unregister_queue.push_back(record.texture_id);
  ensure_request_timer();
  log_at(message + "\n", kSpacedModule, Logger::ERROR_MINOR, __LINE__);
}

// Uploads the arrived picture under the texture id given out at request time, so those holding the
// id need no new one. Once the record is found, each outcome, failures included, reaches the
// loaded signal.
void TextureManager::build(ResourceEntity& entity) {
  const int32_t resource_id = entity.get_resource_id();
  if (entity.get_type() != "TEXTURE") {
    log_at("Texture Manager received a " + entity.get_type() +
               " resource, ID: " + std::to_string(resource_id) + "\n",
           kModule, Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  Hold hold(mutex);
  TextureRecord* record = get_record_by_resource(resource_id);
  if (!record) return;
  const uint32_t texture_id = record->texture_id;
  Renderizer* renderer = Renderizer::get_instance();
  auto* resource = dynamic_cast<ResourceTexture*>(&entity);
  CSPTexture texture = resource ? resource->get_texture() : CSPTexture();
  if (!texture) {
    fail(*record, "Unable to create texture from resource texture, resource ID: " +
                      std::to_string(resource_id));
    if (record->handle) record->handle->set_state(TextureHandle::LOADED);
  } else if (!has_pixels(texture)) {
    const std::string message = "Resource texture " + std::to_string(resource_id) + " (" +
                                texture->get_filename() + ") has no data. Already loaded?";
    // The renderer still holds this id's texture: loaded as after an
    // upload. Otherwise the load ends as failed; either way it ends.
    if (record->handle && record->handle->get_state() == TextureHandle::LOADED) {
      log_at(message, kSpacedModule, Logger::ERROR_MINOR, __LINE__);
      record->loaded = true;
      clear_pending(*record);
    } else {
      fail(*record, message);
    }
  } else {
    texture->set_persistent(record->release_pixels);
    record->name = entity.get_description();
    texture->set_resource_id(resource_id);
    CSPTextureHandle handle = renderer ? renderer->get_texture_handle(texture_id) : nullptr;
    // On a reload the handle still says LOADED from the earlier upload, and it must not claim that
    // while the picture is being replaced.
    if (handle && handle->get_state() == TextureHandle::LOADED) {
      handle->set_state(TextureHandle::NOT_LOADED);
    }
    // Having no renderer counts as a failed upload.
    const bool uploaded = renderer && renderer->set_texture(texture_id, texture);
    if (handle) {
      record->handle = handle;
      handle->set_state(TextureHandle::LOADED);
      handle->set_texture_resource_id(resource_id);
      handle->set_texture_id(texture_id);
    }
    if (uploaded) {
      record->loaded = true;
      clear_pending(*record);
      if (record->handle) record->handle->set_state(TextureHandle::LOADED);
    } else {
      fail(*record, "Error uploading texture, resource ID: " + std::to_string(resource_id));
    }
  }
  // A copy shares the slots and outlives a record released meanwhile.
  LoadedSignal signal = record->loaded_signal;
  // From here on the record must not be touched, because a slot may release the texture and
  // destroy it. The code below uses the copied ids only.
  hold.release();
  signal.emit(texture_id, resource_id);

  // Fetched after the slots have run, so this is what the renderer holds now, and it may be
  // nothing.
  CSPTexture shown = renderer ? renderer->get_texture(texture_id) : CSPTexture();
  if (!shown) {
    log_at("Invalid renderizer texture: " + std::to_string(texture_id), kSpacedModule,
           Logger::ERROR_MINOR, __LINE__);
    return;
  }
  shown->set_resource_id(resource_id);
  shown->on_resource_loaded(shown.get());
}

void TextureManager::on_resource_load_failed(Message* msg) {
  if (refused_from_network(msg)) return;
  const DynamicDataStruct::Var* id_var = msg->lookup("resource_id");
  const DynamicDataStruct::Var* reason_var = msg->lookup("reason");
  // A message without an id reads as resource 0.
  const int32_t resource_id = id_var ? id_var->to_int() : 0;
  log_at("Texture resource " + std::to_string(resource_id) + " failed (" +
             (reason_var ? reason_var->c_str() : "") + ")",
         kModule, Logger::INFO, __LINE__);
  // As a loaded one, given back at once: the record keeps the error.
  if (ResourceEntity::failure_keeps_parent(*msg)) {
    send_message("resource_unparent", "resource", resource_id);
  }
  Hold hold(mutex);
  TextureRecord* record = get_record_by_resource(resource_id);
  if (!record) return;
  // The load is over, though without a picture. Leaving loaded false would make the next
  // get_texture request the resource again.
  record->loaded = true;
  record->error = true;
  clear_pending(*record);
  const uint32_t texture_id = record->texture_id;
  // A copy shares the slots and outlives a record released meanwhile.
  LoadedSignal signal = record->loaded_signal;
  hold.release();
  signal.emit(texture_id, resource_id);
}

// Receives the message that ensure_request_timer sends from other threads. Several may arrive for
// one start, so a running timer is left alone.
void TextureManager::on_start_timer(Message* msg) {
  if (refused_from_network(msg)) return;
  if (!request_timer.is_started()) request_timer.start();
}

void TextureManager::on_reload_textures(Message* msg) {
  if (refused_from_network(msg)) return;
  // The message itself serves as the options: a "persistent" variable in it includes the
  // persistent textures.
  reload(msg);
}

// ---- unloading and reloading ----

void TextureManager::unload(bool idle_only) {
  Hold hold(mutex);
  Renderizer* renderer = Renderizer::get_instance();
  for (auto& [texture_id, record] : records_by_texture) {
    TextureHandle* handle = record->handle.get();
    // Passes over records without a handle, not currently loaded, persistent, or without a
    // resource to load them from again.
    if (!handle || handle->get_state() != TextureHandle::LOADED || record->persistent ||
        handle->get_texture_resource_id() == -1) {
      continue;
    }
    // The comparison is strict: a texture idle for exactly kIdleMs stays. Without idle_only the
    // clock does not matter.
    if (!idle_only || handle->idle_clock.get_time() > kIdleMs) {
      if (renderer) renderer->unload_texture(texture_id);
      // The record keeps its id, its uses and its place in both maps, so the next get_texture can
      // load the picture again under the same id.
      record->loaded = false;
      handle->set_state(TextureHandle::NOT_LOADED);
    }
    handle->in_use = false;
  }
}

void TextureManager::unload_unused_textures() {
  unload(true);
}

void TextureManager::unload_all_textures() {
  unload(false);
}

void TextureManager::reload(const DynamicDataStruct* options) {
  Hold hold(mutex);
  const bool with_persistent = options && options->is_var("persistent");
  // Registered textures are not in this map, as they have no resource to reload.
  for (auto& [resource_id, record] : records_by_resource) {
    if (record->persistent && !with_persistent) continue;
    pending_requests.erase(resource_id);
    // Written directly instead of through queue_request, so last_request_id does not advance and
    // the timer is started once, after the loop.
    pending_requests[resource_id] = {0, resource_id, 0, record->texture_id};
    set_pending(*record);
    // Only the flag changes: the renderer is not told to unload anything here, and build()
    // replaces the picture when the resource arrives.
    record->loaded = false;
  }
  ensure_request_timer();
}
