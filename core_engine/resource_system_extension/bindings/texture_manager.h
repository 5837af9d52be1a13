#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/i_texture_loader.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/platform/mutex.h"

class ResourceEntity;

// The entity "texture_manager":0 and the renderer's texture loader. Turns
// TEXTURE resources into renderer textures: a request answers at once with
// a renderer texture id, which shows the renderer's placeholder until the
// resource has arrived and been uploaded. Requests go to the resource
// manager in one burst every second frame; uses are counted per texture;
// textures not drawn for 30 s lose their graphics copy and come back on
// demand; textures made elsewhere can be registered.
//
// Threads: requests, releases and queries come from any thread and take the
// recursive mutex; handlers, timers and the shutdown run on the main thread.
// Loaded signals are emitted after the build gave back its own hold of the
// mutex. Network-origin notices and commands are refused.
class TextureManager : public Engine3D::ITextureLoader, public Entity {
 public:
  // (texture id, resource id), once when the load ends, well or not.
  using LoadedSignal = sigc::signal<void, uint32_t, int32_t>;

  struct TextureRecord {
    bool loaded = false;
    bool pending = false;
    bool persistent = false;
    bool release_pixels = true;
    bool error = false;
    int32_t use_count = 1;
    bool deferred = false;
    std::string name;
    uint32_t texture_id = 0;
    int32_t resource_id = -1;
    LoadedSignal loaded_signal;
    CSPTextureHandle handle;
  };

  struct PendingTextureRequest {
    uint64_t request_id = 0;
    int32_t resource_id = 0;
    int32_t priority = 0;
    uint32_t texture_id = 0;
  };

  // An arrived resource waiting to be built; its id is kept beside it so
  // that the entity is not read once it may be gone.
  struct LoadedResource {
    ResourceEntity* entity = nullptr;
    int32_t resource_id = 0;
  };

  using RecordMap = std::unordered_map<uint32_t, std::unique_ptr<TextureRecord>>;

  static constexpr size_t kInitialBuckets = 25;
  // A handle not drawn with for longer than this loses its graphics copy.
  static constexpr int64_t kIdleMs = 30000;
  static constexpr uint32_t kUnloadIntervalMs = 10000;
  static constexpr uint32_t kRequestIntervalFrames = 2;
  // The handle's owners beyond the record and the renderer: a material.
  static constexpr int kSharedHandleOwners = 3;

  TextureManager();
  ~TextureManager() override;

  // The entity factory of "texture_manager".
  static std::unique_ptr<Entity> create();
  static TextureManager* get_singleton_instance();

  // ---- Entity ----
  void register_message_handlers() override;
  // Follows vg_texture_lod: a change reloads the textures.
  void inner_creation_notify(Message* init_msg) override;
  // Gives back the arrived resources not built yet, then shuts down.
  void shutdown_entity(Message* msg) override;

  // ---- ITextureLoader ----
  uint32_t get_texture(int32_t resource_id, int32_t priority) override;
  void release_texture(int32_t resource_id) override;
  uint32_t register_texture(const CSPTexture& texture) override;
  void unregister_texture(uint32_t texture_id) override;
  bool is_really_loaded(uint32_t texture_id) override;
  bool set_texture_persistent(uint32_t texture_id, bool on) override;
  void unload_unused_textures() override;

  // ---- further operations ----
  virtual uint32_t get_texture_deferred(int32_t resource_id, int32_t priority);
  virtual bool request_pixels(uint32_t texture_id);
  virtual void set_release_pixels(uint32_t texture_id, bool on);
  // The records stay the manager's: a caller on another thread holds the
  // manager's mutex while it uses one.
  virtual TextureRecord* get_record(uint32_t texture_id);
  virtual TextureRecord* get_record_by_resource(int32_t resource_id);
  virtual void unload_all_textures();
  virtual void process_all_loaded();
  virtual void discard_loaded();

  // By file name: the name, then with ".tga", ".png" and ".dds"; 0 when
  // none is listed.
  uint32_t get_texture(const std::string& name, int32_t priority);
  // Loaded on the calling (main) thread when no record exists.
  uint32_t get_texture_inmediate(int32_t resource_id);
  void release_texture_from_texture_id(uint32_t texture_id);

  // ---- queries ----
  bool has_texture(uint32_t texture_id);
  int32_t get_texture_resource_id(uint32_t texture_id);
  bool is_resource_really_loaded(int32_t resource_id);
  bool has_errors(uint32_t texture_id);
  uint32_t check_if_registered(int32_t resource_id);
  // Null, with a warning, for an unknown id; a loaded texture's signal
  // comes with a warning that it will not fire again until a reload.
  LoadedSignal* get_loaded_signal(uint32_t texture_id);
  // The resource list exists and lists the id as a TEXTURE.
  bool is_texture_resource(int32_t resource_id);
  int32_t get_texture_count();
  bool busy();
  uint64_t get_last_request_id();
  uint64_t get_last_loaded_id();
  // The start of a walk over every record (end when there is none); the
  // caller holds the manager's mutex while it walks.
  RecordMap::const_iterator get_shared_handle();
  RecordMap::const_iterator get_records_end() const { return records_by_texture.cend(); }
  Mutex& get_mutex() { return mutex; }

  // ---- timers and batches ----
  // Sends the queued requests, hands one released id to the renderer and
  // builds one deferred arrival; the request timer's work.
  void process_requests();
  void set_unload_timer_enabled(bool on);
  bool is_unload_timer_enabled() const { return unload_timer.is_started(); }

 private:
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void on_start_timer(Message* msg);
  void on_reload_textures(Message* msg);
  bool refused_from_network(const Message* msg);

  // Starts the request timer on the main thread; elsewhere asks for it.
  void ensure_request_timer();
  void queue_request(int32_t resource_id, int32_t priority, uint32_t texture_id);
  void set_pending(TextureRecord& record);
  void clear_pending(TextureRecord& record);
  void fail(TextureRecord& record, const std::string& message);
  // Builds and uploads the entity's texture.
  void build(ResourceEntity& entity);
  void take_loaded(uint64_t request_id, ResourceEntity& entity);
  // Builds the oldest queued arrival whose entity still lives.
  void take_oldest_loaded();
  void reload(const DynamicDataStruct* options);
  void unload(bool idle_only);
  void drop_record(TextureRecord* record);

  Mutex mutex{"texture_manager_mutex"};
  std::unordered_map<int32_t, TextureRecord*> records_by_resource{kInitialBuckets};
  RecordMap records_by_texture{kInitialBuckets};
  TimerEvent unload_timer{"texture_manager_unload_timer", kUnloadIntervalMs, kUnloadIntervalMs};
  FrameTimerEvent request_timer{"texture_manager_unregister_timer", kRequestIntervalFrames,
                                kRequestIntervalFrames};
  std::unordered_map<int32_t, PendingTextureRequest> pending_requests{kInitialBuckets};
  std::deque<uint32_t> unregister_queue;
  std::unordered_map<uint64_t, LoadedResource> loaded_queue{kInitialBuckets};
  int32_t pending_count = 0;
  uint64_t last_loaded_id = 0;
  uint64_t last_request_id = 0;
  sigc::connection lod_connection;
};
