#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/lua/script_vectors.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/scene/logic/scenegraph/gameplay_interface.h"
#include "game_engine/core/game_core_constants.h"
#include "game_engine/core/resource_group_queue.h"

class ActionHandler;
class DynamicDataStruct;
class Entity;
class EntityMessageQueue;
struct Event;
class LuaSignalHandler;
class Widget;

namespace Scene {
class ClientSceneGraph;
class SpatialIndex;
class ThirdPersonCameraNode;
class VolumeNode;
}  // namespace Scene

// The entity that runs the world while a game is in progress: it builds the
// scene (scene graph, third-person camera, camera widget) in the window
// widget the game application hands it, prepares the game's Lua state and
// runs its scripts, and tears it all down when it is deleted. The product's
// subclass fills the hooks. Main thread only.
//
// Init record: "destination_widget" (pointer, required), "scene_graph"
// (optional pointer, taken over), "player_connection_instance", the player's
// id under -1002, "name", "game_started_count" and the record
// "start_game_data".
class GameCore : public LuaEntity, public Scene::GameplayInterface {
 public:
  static constexpr const char* kCoreScript = "scripts/core.lua";
  static constexpr const char* kModule = "GameCore";
  static constexpr const char* kSetupModule = "Game Core";

  // What postponed_messages keeps at most, in messages and in bytes; past
  // either the oldest go.
  static constexpr size_t kMaxPostponedMessages = 1024;
  static constexpr uint64_t kMaxPostponedBytes = uint64_t{32} << 20;

  GameCore();
  ~GameCore() override;

  // The factory of the entity type "game_core".
  static std::unique_ptr<Entity> create();

  // ---- Entity and Lua entity ----
  void register_message_handlers() override;
  // The state is made at creation step 3, once the destination is known.
  void init_lua_state() override;
  void creation_notify(Message* init_msg) override;
  void deletion_notify() override;
  // The standard libraries over the system allocator.
  lua_State* new_lua_state() override;
  std::unique_ptr<LuaSignalHandler> new_signal_handler() override;
  // Reruns the dofile'd scripts that changed on disk first.
  void reload_scripts() override;

  // ---- hooks of the product ----
  virtual void on_start_game_data(DynamicDataStruct* record);
  virtual void create_game_interface();
  virtual void register_lua_bindings(lua_State* L);
  virtual void on_lua_ready();
  virtual void on_deinitialize();
  virtual bool is_gameplay_event_enabled(const char* name);
  // The local player's privilege level; none here.
  virtual int32_t get_player_privilege_level() const { return 0; }

  // ---- operations scripts call ----
  std::string set_render_mode(const std::string& name);
  ActionHandler* get_action_handler() const { return action_handler.get(); }
  void enable_gameplay_event(const char* name, DynamicDataStruct* record);
  void disable_gameplay_event(const char* name, DynamicDataStruct* record);
  bool is_event_enabled(const char* name) { return is_gameplay_event_enabled(name); }
  void debug_draw_clear() {}
  void debug_draw_push(const Vector3D&) {}
  void debug_draw(bool) {}
  void move_player_to(const Vector3D&, float, bool) {}
  // Calls the script's "set_compass_rotation" (angle) when it has one.
  void set_compass_rotation(float angle);
  // Preloads the ids as the named group, reporting to the global function
  // `callback` (name, progress, failed); releases one reference or, with
  // `force`, all of them.
  void load_resource_group(const std::string& name, const vector_int& ids,
                           const std::string& callback);
  void release_resource_group(const std::string& name, bool force);

  // ---- scripts ----
  // Runs a script through the script manager, timing it when it is on
  // disk. A name that could leave the working folder is refused: nothing is
  // timed or run. 0 or the Lua status.
  int run_timed_script(const std::string& path);
  void check_modified_scripts();
  void log_lua_stats();

  // ---- configuration ----
  void on_variable_changed(const char* name);

  // ---- the scene's questions ----
  // Adds the five game layers to the index.
  void add_gameplay_layers(Scene::SpatialIndex& index);
  float get_culling_distance(int32_t kind);
  int32_t get_layer(Scene::VolumeNode* node);

  // ---- GUI, world map and timers ----
  bool handle_input(Event* event);
  void on_world_map_ready();
  void update_scene_offset();
  void game_frame();
  void send_game_status();

  // ---- the server's object messages ----
  // True once the world map's ready signal fired; until then object
  // creation and deletion wait in postponed_messages.
  bool is_world_map_ready() const { return world_map_ready; }
  size_t get_postponed_count() const { return postponed_messages.size(); }
  // The dynamic objects this core created and that still exist.
  const std::vector<Entity*>& get_dynamic_objects() const { return dynamic_objects; }
  Entity* get_player() const { return player; }

  // ---- state ----
  bool is_initialized() const { return initialized; }
  Scene::ClientSceneGraph* get_scene_graph() const { return scene_graph.get(); }
  CameraWidget& get_camera_widget() { return camera_widget; }
  Scene::ThirdPersonCameraNode* get_third_person_camera() const {
    return third_person_camera.get();
  }
  Widget* get_destination_widget() const { return destination_widget; }
  const std::string& get_prev_render_mode() const { return prev_render_mode; }
  const FrameTimerEvent& get_game_core_timer() const { return game_core_timer; }
  const TimerEvent& get_game_status_timer() const { return game_status_timer; }
  const EntityInfo& get_player_connection() const { return player_connection; }
  int32_t get_player_id() const { return player_id; }
  const std::string& get_player_name() const { return player_name; }
  const StringHashMap<int64_t>& get_script_times() const { return script_times; }
  const ResourceGroupQueue& get_resource_groups() const { return resource_groups; }

 protected:
  // The Lua state's preparation, creation step 3.
  void prepare_lua_state();
  void publish_globals(lua_State* L);
  // Pushes object as type when the state knows the type, else nil.
  static void push_known_usertype(lua_State* L, void* object, const char* type);
  // Calls the global with the name and a copy of record; false when the
  // script has no such function.
  bool call_event_function(const char* function, const char* name, DynamicDataStruct* record,
                           int nresults);
  void create_world_map(DynamicDataStruct& start);
  void setup_gui();
  void setup_render_settings();
  void start_timers();
  // Creation step 11's second half: the start records, then the player.
  void start_game(DynamicDataStruct& start, const Message& record);
  void decode_start_blobs(DynamicDataStruct& start);
  void create_local_player(DynamicDataStruct& start, const Message& record);

 private:
  void on_game_core_data(Message* msg);
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void connect_resource_groups();
  void register_server_message_handlers();
  void on_create_dynamic_objects(Message* msg);
  void on_destroy_dynamic_objects(Message* msg);
  void on_visual_event_list(Message* msg);
  // Keeps a copy while the world map is not ready; true when it did.
  bool postpone_until_world_map_ready(Message* msg);
  // The visual events packed one after another for one object.
  void deliver_visual_events(int32_t doid, const uint8_t* bytes, uint32_t size);
  void push_timed_visual_event(Entity* object, Message* event);
  // "receive_action" at once; a message nobody kept is freed.
  void deliver_receive_action(Entity* object, Message* event);
  // Entities this core keeps pointers to leave its lists when removed.
  void watch_removal(Entity* entity);
  void forget_entity(const std::string& name, int32_t instance, Entity* entity);

  // Fields, in order.
  StringHashMap<int64_t> script_times{25};
  std::unique_ptr<EntityMessageQueue> own_queue;
  std::vector<Entity*> dynamic_objects;
  std::unique_ptr<ActionHandler> action_handler;
  Widget* destination_widget = nullptr;
  EntityInfo player_connection;
  std::unique_ptr<Scene::ThirdPersonCameraNode> third_person_camera;
  int32_t camera_id = -1;
  CameraWidget camera_widget;
  int32_t camera_mode = 0;
  Chronometer stuck_chronometer{false};
  Chronometer frame_chronometer{true};
  FrameTimerEvent game_core_timer{nullptr, 1, 1};
  TimerEvent game_status_timer{nullptr, game_core_constants::kStatusIntervalMs,
                               game_core_constants::kStatusIntervalMs};
  TimerEvent right_click_timer;
  std::unique_ptr<Scene::ClientSceneGraph> scene_graph;
  Entity* world_map = nullptr;
  Entity* player = nullptr;
  int32_t last_pointer_x = -1;
  int32_t last_pointer_y = -1;
  int32_t pressed_button = -1;
  int32_t pressed_target = -1;
  int32_t selected_target = -1;
  int32_t hovered_target = -1;
  Chronometer hover_chronometer{true};
  bool button_held = false;
  sigc::connection world_map_connection;
  std::list<std::unique_ptr<Message>> postponed_messages;
  sigc::signal<void(Message*)> player_event_signal;
  ResourceGroupQueue resource_groups;
  std::string prev_render_mode;

  // Ours: what creation kept for later steps and what deletion undoes.
  int32_t player_id = -1;
  std::string player_name;
  int32_t world_map_instance = -1;
  bool world_map_ready = false;
  uint64_t postponed_bytes = 0;
  bool postponed_overflow_logged = false;
  bool initialized = false;
  // Set while creation step 3 makes the state.
  bool preparing_state = false;
  std::vector<sigc::connection> variable_connections;
  sigc::connection input_connection;
  sigc::connection draw_area_connection;
  sigc::connection destination_watch;
  std::vector<sigc::connection> loading_screen_connections;
  // Meshes asked for at creation, released at deletion.
  std::vector<int32_t> requested_meshes;
};
