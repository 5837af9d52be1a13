#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/misc/timers/frame_timer_event.h"

class ResourceMesh;

// The entity "mesh_manager":0: meshes by MESH resource id. A caller gets a
// mesh at once, at an address that stays while it holds the id; the first
// request asks the resource manager, and the arrival fills the same mesh,
// announced to its holders one id a frame. Uses are counted per id; the
// last release gives the resource back. Main thread only.
class MeshManager : public Entity {
 public:
  using LoadedSignal = sigc::signal<void, Mesh*>;

  struct MeshEntry {
    bool loaded = false;
    int32_t use_count = 0;
    std::string name;
    LoadedSignal loaded_signal;
    ResourceMesh* resource = nullptr;
    // The resource failed and still counts this manager among its parents.
    bool failed_resource_held = false;
    Mesh mesh{-1};

    MeshEntry() = default;
    // Scripts still holding the mesh lose it with the entry.
    ~MeshEntry();
    MeshEntry(const MeshEntry&) = delete;
    MeshEntry& operator=(const MeshEntry&) = delete;
  };

  MeshManager();
  ~MeshManager() override;

  // The entity factory of "mesh_manager".
  static std::unique_ptr<Entity> create();
  static MeshManager* get_singleton_instance();

  // The id's mesh, one use more: the placeholder until the resource has
  // arrived. The first request asks for the resource, with the static
  // skeleton when `static_skeleton` is set.
  Mesh* get_mesh(int32_t id, bool static_skeleton = false);
  void release_mesh(int32_t id);
  // The resource arrived or failed.
  bool is_really_loaded(int32_t id);
  // Told once when the id's mesh is filled; null, with a warning, for an
  // id without entry.
  LoadedSignal* get_mesh_loaded_signal(int32_t id);
  // Announces the oldest arrival; the timer's work, once a frame.
  void process_loaded_queue();
  const std::unordered_map<int32_t, std::unique_ptr<MeshEntry>>& get_entries() const {
    return entries;
  }

  // ---- Entity ----
  void register_message_handlers() override;
  void shutdown_entity(Message* msg) override;

 private:
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  // Tells the holders and marks the mesh loaded under the id.
  void announce(int32_t id, MeshEntry& entry);

  std::unordered_map<int32_t, std::unique_ptr<MeshEntry>> entries;
  FrameTimerEvent loaded_timer{"mesh_manager_unregister_timer", 1, 1};
  std::deque<int32_t> loaded_queue;
};
