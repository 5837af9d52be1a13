#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/application_system/lua/application_entity.h"
#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "core_engine/misc/timers/timer_event.h"

class ResourceEntity;
class SDB_File;

// The main menu's model machinery: a resource list the menu script fills and
// loads in one request, the resources that arrived, and the player's
// characters built from their stored records (the `characters` table of
// resources.db, or "characters.sdb") into meshes with materials and an
// animation table. Main thread only.
class MainMenuV2 : public ApplicationEntity {
 public:
  using AnimationTable = std::map<std::string, std::map<std::string, int32_t>>;

  static constexpr const char* kClassName = "MainMenuV2";
  static constexpr const char* kTimerName = "check_resources";
  static constexpr uint32_t kCheckIntervalMs = 1000;
  static constexpr int32_t kRequestPriority = 50;
  static constexpr const char* kKeyPrefix = "char_mesh_";
  static constexpr const char* kDefaultAnimation = "DEFAULT";
  static constexpr const char* kDefaultMaterial = "material.basic";
  static constexpr const char* kDatabaseName = "resources.db";
  static constexpr const char* kCharacterFileName = "characters.sdb";
  // How long a walk of the character table waits for another connection's
  // write lock before it gives up.
  static constexpr int kBusyTimeoutMs = 2000;
  // Schema changes that rerun the walk before it gives up.
  static constexpr int kMaxSchemaReruns = 4;

  static constexpr const char* kApplicationName = "MainMenuV2";
  static constexpr const char* kScriptPath = "scripts/interface/main_menu_v2/Main.lua";
  static constexpr const char* kScriptFailed = "Error loading Main Menu App lua file!\n";

  // Sets the menu's bloom and shadow-map settings.
  MainMenuV2();
  // Puts every setting the menu changed back to its registered default.
  ~MainMenuV2() override;
  // The bloom settings the menu starts and leaves at their defaults.
  static std::span<const char* const> bloom_vars();

  static std::unique_ptr<Entity> create();

  void register_message_handlers() override;
  // The application entity's state, then the menu's packages in order and
  // the globals "font_manager", "sound_manager" and "screen".
  void init_lua_state() override;
  // What init_lua_state opens after the application entity's own
  // functions, in order.
  static std::span<const LuaOpener> lua_openers();
  // "font_manager", "screen" and "gui_from_xml" go; "sound_manager" stays.
  void release_lua_state() override;
  // Runs the menu script and its "main" (self, the init message).
  void creation_notify(Message* init_msg) override;
  // "finalize", then the menu's end.
  void deletion_notify() override;

  // ---- for scripts ----
  // A modal box on the display's screen; nothing for an empty text.
  void show_message_box(const std::string& text, const std::string& skin_name = std::string());
  // Nothing without the renderer's colour correction.
  void set_color_correction_preset(int32_t preset);

  // ---- resource list ----
  // Ids below 1 and ids of no known type are ignored.
  void add_resource_to_list(int32_t id);
  void add_resource_to_list(const std::string& name);
  // An empty name clears the stored callback.
  void load_resource_list(const std::string& callback = std::string());
  bool check_resources_ready();
  // Also the "check_resources" timer's callback.
  void try_finish_resource_list();
  // Null when the id is not loaded.
  ResourceEntity* get_resource(int32_t id);
  // The placeholder when the id is not a loaded MESH resource.
  Mesh* get_resource_mesh_by_resource(int32_t id);
  // The placeholder when the id is not a loaded ANIMATION resource.
  CountedPtr<Animation> get_resource_animation_by_resource(int32_t id);

  // ---- characters ----
  void set_character_id_list(const std::vector<int32_t>& ids);
  bool has_character_mesh(int32_t id) const;
  Mesh* get_character_mesh(int32_t id) const;
  Mesh* load_character_mesh(int32_t id) const { return get_character_mesh(id); }
  // -1 when there is no such entry.
  int32_t get_character_anim(int32_t id) const;
  int32_t get_character_anim(int32_t id, const std::string& name) const;
  bool has_character_anim(int32_t id, const std::string& name) const;
  // False for a record that is refused or corrupt; the corrupt line goes to
  // standard error.
  bool build_character(int32_t id, const std::string& key, const DynamicDataStruct& record);
  // Decodes a stored record's bytes, then builds it; a block that does not
  // decode is the corrupt case.
  bool build_stored_character(int32_t id, const std::string& key, const void* data, size_t size);

  // Opens the character file unless res_disk_retriever is "sqlite" or the
  // file does not exist; false when none is open afterwards.
  bool open_character_file(const std::string& path = kCharacterFileName);
  void close_character_file();
  bool has_character_file() const { return character_file_ != nullptr; }
  // The menu's end: the loaded resources let go, the models released from
  // their textures and materials and deleted.
  void release_menu_data();

  // ---- inspection ----
  const std::set<int32_t>& get_pending() const { return pending_; }
  int32_t get_outstanding() const { return outstanding_; }
  bool is_list_done() const { return list_done_; }
  bool is_character_list_set() const { return character_list_set_; }
  const std::string& get_callback() const { return callback_; }
  const AnimationTable& get_animation_table() const { return animations_; }
  const std::vector<int32_t>& get_character_ids() const { return character_ids_; }
  size_t get_model_count() const { return models_.size(); }
  Mesh* get_placeholder_mesh() const { return placeholder_mesh_.get(); }
  const CountedPtr<Animation>& get_placeholder_animation() const { return placeholder_animation_; }
  TimerEvent& get_check_timer() { return check_timer_; }
  static std::string key_of(int32_t id);

 private:
  struct Model {
    CountedPtr<Mesh> mesh;
    // The material copies registered for its surfaces.
    std::vector<CountedPtr<IMaterial>> materials;
  };

  void on_terminate(Message* msg);
  // The menu script in the current state; false when it is missing or fails.
  bool run_menu_script();
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void count_answer();
  void load_from_database(const std::set<std::string>& wanted);
  void load_from_character_file(const std::set<std::string>& wanted);
  // Throws on a record that cannot be read.
  bool build_character_or_throw(int32_t id, const std::string& key,
                                const DynamicDataStruct& record);
  void apply_materials(Model& model, DynamicDataStruct& table);
  static void release_model(Model& model);

  std::set<int32_t> pending_;
  int32_t outstanding_ = 0;
  bool list_done_ = true;
  bool character_list_set_ = false;
  std::unordered_map<int32_t, ResourceEntity*> loaded_;
  CountedPtr<Mesh> placeholder_mesh_;
  CountedPtr<Animation> placeholder_animation_;
  std::vector<int32_t> character_ids_;
  std::map<std::string, Model> models_;
  AnimationTable animations_;
  std::unique_ptr<SDB_File> character_file_;
  std::string callback_;
  TimerEvent check_timer_;
  // Set once "terminate" has asked for the menu's end.
  bool terminating_ = false;
};

std::unique_ptr<Entity> make_main_menu_v2();
// The "MainMenuV2" descriptor, newly made.
std::unique_ptr<ApplicationInfo> main_menu_v2_application_info();
