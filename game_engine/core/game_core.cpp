/*
 * Runs one game session inside a widget supplied by its creator: it builds the scene graph, the
 * Lua state, the world map and the camera view, keeps them going with timers, and takes them down.
 * creation_notify does the building in numbered steps whose order matters, since scripts run early
 * and later steps use what earlier ones made. The `initialized` flag tells deletion_notify whether
 * there is anything to undo. Session data makes a round trip: publish_globals asks the application
 * for it, on_game_core_data fills the Lua table "session_data", and deletion_notify sends that
 * table back. Scripts run through `dofile` are remembered with their file times so that changed
 * ones can be run again.
 */
#include "game_engine/core/game_core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <tolua++.h>

#include "core_engine/audio/scripting/audio_package.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/scripting/entity_package.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/gui_extension/scripting/scene_widgets_package.h"
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/math/scripting/math_package.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "core_engine/misc/lua/lua_table.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/network/os_version_record.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager_package.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager_package.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager_package.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/third_person_camera_node.h"
#include "game_engine/common_entities/loading_screen.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/game_core_constants.h"
#include "game_engine/core/game_core_layer_chooser.h"
#include "game_engine/objects/lua_signal_handler_gameplay.h"

namespace gc = game_core_constants;

namespace {

const char* const kSource = "game_engine/core/game_core";
const char* const kStatsModule = "ZoneServer";

void core_log(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// Frees a block asked to shrink to nothing, else resizes it.
void* system_alloc(void*, void* block, size_t, size_t size) {
  // Lua's allocator contract wants the block freed and null returned for size 0, which realloc
  // does not promise. A null block with a size above 0 needs no case of its own: realloc then
  // allocates.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

// Lua calls this for an error raised outside any protected call and aborts the process once it
// returns. The error value need not be a string, and then lua_tostring gives null.
int on_panic(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
               text ? text : "(error without text)");
  return 0;
}

// The modification time of a regular file on disk; false when there is none.
bool disk_time(const std::string& path, int64_t& time) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Nanoseconds, so two saves within one second still differ: 2 s and 5 ns become 2000000005.
  time = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

// Reads back the pointer push_core_function bound as the closure's first upvalue. It is a bare
// pointer, so these functions are usable only while the core lives.
GameCore* upvalue_core(lua_State* L) {
  return static_cast<GameCore*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Gives the script the run's status number, where 0 is success, and not the values the file
// returns. An argument that is neither a string nor a number raises a Lua error in
// luaL_checkstring.
int lua_dofile(lua_State* L) {
  GameCore* core = upvalue_core(L);
  const char* path = luaL_checkstring(L, 1);
  const int status = core->run_timed_script(path);
  lua_pushinteger(L, status);
  return 1;
}

int lua_clear_function_cache(lua_State* L) {
  // deletion_notify frees the action handler before it calls the script's "deinitialize_core", so
  // a script can still get here when there is none.
  if (ActionHandler* handler = upvalue_core(L)->get_action_handler()) {
    handler->clear_action_function_cache();
  }
  return 0;
}

int lua_stats(lua_State* L) {
  upvalue_core(L)->log_lua_stats();
  return 0;
}

void push_core_function(lua_State* L, GameCore* core, lua_CFunction fn, const char* name) {
  lua_pushlightuserdata(L, core);
  lua_pushcclosure(L, fn, 1);
  lua_setglobal(L, name);
}

// Megabytes of physical memory.
lua_Number physical_memory_mb() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it cannot tell, and the product would then be meaningless. Otherwise
  // 2097152 pages of 4096 bytes give 8192; a part of a megabyte is cut off.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<lua_Number>(static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) /
                                 (1024u * 1024u));
}

float read_float_var(const char* name, float fallback) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_float_var(name) : fallback;
}

int read_int_var(const char* name, int fallback) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_int_var(name) : fallback;
}

// Takes integers only: a missing key or a float gives 0. record_number below accepts both kinds.
int32_t record_int(const DynamicDataStruct& record, const DynamicDataStruct::VarKey& key) {
  return record.is_var(key) && record.get_var_type(key) == DynamicDataStruct::T_INT
             ? record.get_int_var(key)
             : 0;
}

lua_Number record_number(const DynamicDataStruct& record, const char* key) {
  if (!record.is_var(key)) return 0;
  switch (record.get_var_type(key)) {
    case DynamicDataStruct::T_INT:
      return record.get_int_var(key);
    case DynamicDataStruct::T_FLOAT:
      return record.get_float_var(key);
    default:
      return 0;
  }
}

// Run in prepare_lua_state before the product's bindings and the globals. The lambdas drop
// whatever a package's open function returns; the other entries fit the table's function type as
// they are.
const LuaOpener kOpeners[] = {
    {"ScriptManager::register_lua_functions", &ScriptManager::register_lua_functions},
    {"tolua_misc_open", [](lua_State* L) { tolua_misc_open(L); }},
    {"tolua_math_open", [](lua_State* L) { tolua_math_open(L); }},
    {"tolua_entity_open", [](lua_State* L) { tolua_entity_open(L); }},
    {"tolua_lua_entity_open", [](lua_State* L) { tolua_lua_entity_open(L); }},
    {"register_gui_helpers", &register_gui_helpers},
    {"tolua_audio_open", [](lua_State* L) { tolua_audio_open(L); }},
    {"tolua_open_texture_manager", [](lua_State* L) { tolua_open_texture_manager(L); }},
    {"tolua_mesh_manager_open", [](lua_State* L) { tolua_mesh_manager_open(L); }},
    {"tolua_open_animation_manager", [](lua_State* L) { tolua_open_animation_manager(L); }},
    {"TextManager::register_lua_table", &TextManager::register_lua_table},
    {"tolua_widget_node_open", [](lua_State* L) { tolua_widget_node_open(L); }},
    {"register_xml_gui_functions", &register_xml_gui_functions},
    // The scalable-font package would open here; no such package exists.
    {"tolua_scene_graph_widget_open", [](lua_State* L) { tolua_scene_graph_widget_open(L); }},
    {"register_lua_helpers", &register_lua_helpers},
};

}  // namespace

std::unique_ptr<Entity> GameCore::create() {
  return std::make_unique<GameCore>();
}

// Only connects the handlers. The timers are started at the end of the creation, but a variable
// can change earlier, so on_variable_changed has to cope with a camera that is not there yet.
GameCore::GameCore()
    : action_handler(std::make_unique<ActionHandler>()),
      third_person_camera(std::make_unique<Scene::ThirdPersonCameraNode>()) {
  set_class_name("GameCore");
  camera_widget.set_part();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    variable_connections.push_back(
        vars->variable_changed.connect(sigc::mem_fun(*this, &GameCore::on_variable_changed)));
  }
  connect_resource_groups();
  game_core_timer.event.connect(sigc::mem_fun(*this, &GameCore::game_frame));
  game_status_timer.event.connect(sigc::mem_fun(*this, &GameCore::send_game_status));
}

// Does not count on deletion_notify having run, so it stops and disconnects everything itself;
// doing so a second time is harmless. Timers and signals go first, so no callback meets a
// half-destroyed core.
GameCore::~GameCore() {
  game_core_timer.stop();
  game_status_timer.stop();
  right_click_timer.stop();
  for (sigc::connection& c : variable_connections) c.disconnect();
  for (sigc::connection& c : loading_screen_connections) c.disconnect();
  input_connection.disconnect();
  draw_area_connection.disconnect();
  destination_watch.disconnect();
  camera_widget.unparent();
  // In this order: the scene first, the view after it.
  scene_graph.reset();
  own_queue.reset();
  postponed_messages.clear();
  world_map_connection.disconnect();
  third_person_camera.reset();
}

// ---- the Lua state ----

lua_State* GameCore::new_lua_state() {
  lua_State* L = lua_newstate(&system_alloc, nullptr);
  // lua_newstate gives null when the first allocation fails; callers then go on without a state.
  if (!L) return nullptr;
  // Set before the libraries open, so that an error while opening them is already reported.
  lua_atpanic(L, &on_panic);
  luaL_openlibs(L);
  return L;
}

std::unique_ptr<LuaSignalHandler> GameCore::new_signal_handler() {
  return std::make_unique<LuaSignalHandlerGameplay>();
}

void GameCore::init_lua_state() {
  // A core without a destination stays without a state.
  if (preparing_state) LuaEntity::init_lua_state();
}

void GameCore::prepare_lua_state() {
  // The flag is up only around this one call, so init_lua_state called at another time makes no
  // state.
  preparing_state = true;
  init_lua_state();
  preparing_state = false;
  lua_State* L = get_main_state();
  if (!L) return;
  // 1: the engine's packages.
  LuaOpener::run_all(L, kOpeners);
  // 2: the product's bindings, the Lua entity's API, the action handler.
  register_lua_bindings(L);
  register_lua_api(L);
  publish_to_lua();
  // The handler needs the state before the core script runs, as that script may already use
  // actions.
  action_handler->set_lua_state(L);
  // 3: the console's state gets the audio package too.
  if (EntityManager* manager = EntityManager::get_instance()) {
    // The console is optional: a missing entity or one that is not a Lua entity is passed over.
    if (auto* console = dynamic_cast<LuaEntity*>(manager->get_entity("console", 0))) {
      if (lua_State* console_state = console->get_main_state()) tolua_audio_open(console_state);
    }
  }
  // 4: the globals.
  publish_globals(L);
  // 5: the game's scripts.
  run_script_file(kCoreScript);
  on_lua_ready();
}

void GameCore::push_known_usertype(lua_State* L, void* object, const char* type) {
  script_push_known_usertype(L, object, type);
}

// Each value pushed here is popped by the lua_setglobal after it, so the stack ends as it began.
// Singletons may be missing at this point, and null is handed on for them.
void GameCore::publish_globals(lua_State* L) {
  EntitySystem* system = EntitySystem::get_instance();
  push_known_usertype(L, system ? &system->frame_processed_signal() : nullptr,
                      "sigc::signal0<void>");
  lua_setglobal(L, "frame_processed_signal");

  // Without a renderer the video memory and both shader models are published as 0. A renderer that
  // reports 524288 KB gives a VRAM of 512.
  Renderizer* renderer = Renderizer::get_instance();
  lua_newtable(L);
  lua_pushnumber(L, physical_memory_mb());
  // lua_setfield pops the number; -2 is the table beneath it, which stays for the next field.
  lua_setfield(L, -2, "RAM");
  // The renderer counts kilobytes.
  lua_pushnumber(L, renderer ? static_cast<lua_Number>(renderer->get_video_memory() / 1024) : 0);
  lua_setfield(L, -2, "VRAM");
  lua_setglobal(L, "SYSTEM");

  // A local record is enough, because lua_pushstring copies the text.
  OsVersionRecord os;
  get_os_version_string(os);
  lua_pushstring(L, os.name);
  lua_setglobal(L, "OS");
  lua_pushstring(L, os.version);
  lua_setglobal(L, "OSVERSION");

  // The core is pushed as an object only when the state knows its class; otherwise scripts find
  // nil in "game_core".
  if (is_entity_class(L, get_class_name())) {
    push_self_to(L);
  } else {
    lua_pushnil(L);
  }
  lua_setglobal(L, "game_core");
  push_known_usertype(L, scene_graph.get(), "ClientSceneGraph");
  lua_setglobal(L, "scene_graph");
  push_known_usertype(L, FontManager::get_singleton_instance(), "FontManager");
  lua_setglobal(L, "font_manager");
  push_known_usertype(L, destination_widget ? destination_widget->get_toplevel() : nullptr,
                      "Widget");
  lua_setglobal(L, "screen_widget");
  push_known_usertype(L, &camera_widget, "CameraWidget");
  lua_setglobal(L, "camera_widget");
  push_known_usertype(L, TextManager::get_singleton_instance(), "TextManager");
  lua_setglobal(L, "text_manager");
  push_known_usertype(L, SoundManager::get_singleton_instance(), "SoundManager");
  lua_setglobal(L, "sound_manager");
  push_known_usertype(L, EventImportBase::get_instance(), "EventImportBase");
  lua_setglobal(L, "event_import");

  lua_pushinteger(L, renderer ? renderer->shader_model : 0);
  lua_setglobal(L, "shader_model");
  lua_pushinteger(L, renderer ? renderer->detected_shader_model : 0);
  lua_setglobal(L, "gpu_shader_model");
  // The cursors start as -1, so a script that reads one before it is assigned gets a number and
  // not nil.
  for (const char* name : {"CURSOR_ATTACK", "CURSOR_TALK", "CURSOR_INTERACT"}) {
    lua_pushinteger(L, -1);
    lua_setglobal(L, name);
  }
  // The empty table comes before the request, so scripts find a table whether or not the
  // application answers. The answer arrives as "game_core_data".
  lua_newtable(L);
  lua_setglobal(L, "session_data");
  send_message("load_game_core_data", "game_app", 0);

  lua_pushstring(L, Logger::instance ? Logger::instance->get_user_name() : "");
  lua_setglobal(L, "CURRENT_USER");
  push_core_function(L, this, &lua_clear_function_cache, "clear_function_cache");
  // Replaces the "dofile" of Lua's base library, so each file run through it has its time recorded
  // for check_modified_scripts. That works only because the libraries were opened earlier.
  push_core_function(L, this, &lua_dofile, "dofile");
  push_core_function(L, this, &lua_stats, "lua_stats");
  // "animation_list" comes with the model animation registry's loading.
  lua_newtable(L);
  lua_setglobal(L, "model_animation_list");
}

// ---- creation ----

void GameCore::register_message_handlers() {
  LuaEntity::register_message_handlers();
  add_message_handler("game_core_data", &GameCore::on_game_core_data);
  add_message_handler("resource_loaded", &GameCore::on_resource_loaded);
  add_message_handler("resource_load_failed", &GameCore::on_resource_load_failed);
  register_server_message_handlers();
}

// Both early returns leave `initialized` false and no Lua state, and deletion_notify then goes
// straight to the base class.
void GameCore::creation_notify(Message* init_msg) {
  // 1: the destination.
  if (!init_msg || !init_msg->is_var("destination_widget")) {
    core_log("Trying to initialize Game Core without destination_widget\n", kSetupModule,
             Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  void* destination = init_msg->get_var_type("destination_widget") == DynamicDataStruct::T_POINTER
                          ? init_msg->get_pointer_var("destination_widget")
                          : nullptr;
  if (!destination) {
    core_log("Invalid destination_widget specified, cannot initialize GameCore\n", kSetupModule,
             Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  // The pointer must have been stored as a Widget*, since a cast from void* cannot adjust the
  // address; GameApp::start_game converts its window to Widget* first for this.
  destination_widget = static_cast<Widget*>(destination);
  // The widget belongs to someone else and may go first. The pointer then turns null, which is why
  // later steps test it again.
  destination_watch =
      destination_widget->destroyed.connect([this](Widget*) { destination_widget = nullptr; });
  Message& record = *init_msg;
  // Stays empty when the record holds no start data; the reads below then fall back to 0 or skip
  // their step.
  DynamicDataStruct start;
  if (record.is_var("start_game_data") &&
      record.get_var_type("start_game_data") == DynamicDataStruct::T_DDS) {
    start = record.get_dynamic_data_struct_var("start_game_data");
  }

  // 2: the scene graph, handed over or made here, and the game's layers.
  if (record.is_var("scene_graph") &&
      record.get_var_type("scene_graph") == DynamicDataStruct::T_POINTER &&
      record.get_pointer_var("scene_graph")) {
    // A graph handed over belongs to this core from here on, so the sender must not delete it.
    scene_graph.reset(static_cast<Scene::ClientSceneGraph*>(record.get_pointer_var("scene_graph")));
  } else {
    scene_graph = std::make_unique<Scene::ClientSceneGraph>(
        true, gc::kSceneOriginX, gc::kSceneOriginZ, gc::kSceneExtentX, gc::kSceneExtentZ,
        gc::kSceneCellSize, gc::kCellsPerBlockSide);
  }
  if (Scene::GridSpatialIndex* index = scene_graph->get_spatial_index()) {
    index->set_layer_chooser(std::make_unique<GameCoreLayerChooser>(*this));
  }
  // Set before the scripts run, so from here on a deletion does the full teardown.
  initialized = true;

  // 3: the Lua state.
  prepare_lua_state();

  // 4: the start record.
  on_start_game_data(&start);
  // get_function leaves the function it finds on the stack, so the argument is pushed next and
  // call_function is told of one argument and no result. The same pattern serves the other script
  // calls here.
  if (get_function("initialize_game_interface")) {
    script_push_usertype(get_current_state(), &camera_widget, "CameraWidget");
    call_function(1, 0);
  }

  // 5: the connection and the player.
  player_connection =
      EntityInfo("player_connection", record_int(record, "player_connection_instance"));
  player_id = record_int(record, gc::kObjectIdKey);
  if (record.is_var("name") && record.get_var_type("name") == DynamicDataStruct::T_STRING) {
    player_name = record.get_str_var("name");
  }

  // 6: the time of day.
  GlobalVars* vars = GlobalVars::get_instance();
  // The scale is only touched together with the time; a record with a time but no scale sets the
  // scale to 0.
  if (vars && start.is_var("env_time_of_day")) {
    vars->set_float_var("env_time_of_day",
                        static_cast<float>(record_number(start, "env_time_of_day")));
    vars->set_float_var("env_time_scale",
                        static_cast<float>(record_number(start, "env_time_scale")));
  }

  // 7: the effects, the texture manager's task and the level of detail.
  EntityManager* manager = EntityManager::get_instance();
  if (manager && !manager->get_entity("fx_manager", 0) && manager->is_entity_type("fx_manager")) {
    auto* fx_init = new Message;
    if (read_int_var("vg_precache_fxs", 0) != 0) fx_init->set_int_var("precache_effects", 0);
    manager->initialize_entity("fx_manager", 0, "fx_manager", fx_init);
  }
  if (TextureManager* textures = TextureManager::get_singleton_instance()) {
    // Turned off again in deletion_notify, before all textures are unloaded.
    textures->set_unload_timer_enabled(true);
  }
  if (manager && !manager->get_entity("lod_system", 0) && manager->is_entity_type("lod_system")) {
    manager->initialize_entity("lod_system", 0, "lod_system", nullptr);
  }
  // 8: the doll tags register with their classes.

  // 9: counters of the game.
  if (lua_State* L = get_main_state()) {
    // The start count comes from the creation message, where the application put it, and the world
    // instance from the start data inside it.
    lua_pushnumber(L, record_number(record, "game_started_count"));
    lua_setglobal(L, "game_started_count");
    lua_pushnumber(L, record_number(start, "world_instance"));
    lua_setglobal(L, "world_instance");
  }

  // 10: the race meshes; the animation list loads with the animation registry.
  if (start.is_var("race_resource_ids") &&
      start.get_var_type("race_resource_ids") == DynamicDataStruct::T_INT_ARRAY) {
    if (MeshManager* meshes = MeshManager::get_singleton_instance()) {
      for (int32_t id : start.get_int_array_var("race_resource_ids")) {
        meshes->get_mesh(id);
        // Each get_mesh is noted so that deletion_notify can release it; an id listed twice is
        // fetched twice and released twice.
        requested_meshes.push_back(id);
      }
    }
  }

  // 11: the world, the GUI and the game's interface, the start records and
  // the local player.
  create_world_map(start);
  // The camera widget joins the destination here, before the interface and start_game hooks run,
  // so both can rely on it being in place.
  setup_gui();
  create_game_interface();
  start_game(start, record);

  // 12: the camera is set up with player control; the timers.
  start_timers();

  // 13: the camera widget's rendering.
  setup_render_settings();

  // 14: the scene follows the terrain's origin.
  if (destination_widget && destination_widget->get_draw_area()) {
    draw_area_connection = destination_widget->get_draw_area()->pre_render.connect(
        sigc::mem_fun(*this, &GameCore::update_scene_offset));
  }

  // 15: the configuration that the view reads.
  on_variable_changed("vg_p_mesh_mode");
  // The signal reports changes only, so the far plane's starting value is applied by calling the
  // handler directly.
  on_variable_changed("vg_camera_far_plane");

  // 16: the effects attach to the scene.
  auto* launched = new Message;
  // The effects manager gets bare pointers to the core and its scene, valid only as long as this
  // core lives.
  launched->set_pointer_var("game_core_ptr", this);
  launched->set_pointer_var("scene_graph", scene_graph.get());
  send_message("game_core_launched", "fx_manager", 0, launched);

  // 17: the loading screen hides the view while it shows.
  if (manager && LoadingScreen::exists()) {
    if (auto* screen = dynamic_cast<LoadingScreen*>(manager->get_entity("loading_screen", 0))) {
      // The lambda holds this core, and the loading screen can outlive it; the connections are
      // therefore kept and cut in deletion_notify.
      loading_screen_connections.push_back(
          screen->shown_signal.connect([this] { camera_widget.hide(); }));
      loading_screen_connections.push_back(
          screen->hidden_signal.connect([this] { camera_widget.show(); }));
    }
  }
}

void GameCore::create_world_map(DynamicDataStruct& start) {
  EntityManager* manager = EntityManager::get_instance();
  auto* init = new Message;
  init->set_pointer_var("lua_state", get_main_state());
  init->set_pointer_var("scenetree", scene_graph.get());
  // Whole days are taken off: a start time of one and a half day lengths becomes half a day
  // length. The configuration variable set in creation_notify keeps the time as given.
  init->set_float_var(
      "env_time_of_day",
      static_cast<float>(std::fmod(record_number(start, "env_time_of_day"), gc::kDayLength)));
  init->set_int_var("worldmap_id", record_int(start, "world_map_id"));
  for (const char* list : {"zone_category_list", "zone_list"}) {
    // A list that is missing from the start data is left out, not sent empty.
    if (start.is_var(list)) init->copy_var_from(start, list);
  }
  if (start.is_var("env_weather") &&
      start.get_var_type("env_weather") == DynamicDataStruct::T_STRING) {
    init->set_str_var("env_weather", start.get_str_var("env_weather").c_str());
  }
  if (manager && manager->is_entity_type("world_map")) {
    // The instance actually given is kept, because deletion_notify kills the world map by that
    // number.
    world_map_instance = manager->initialize_entity("world_map", -1, "world_map", init);
  } else {
    // Nobody else takes the message when the type is not registered, so it is freed here.
    delete init;
  }
  // Covers both a failed creation and an unregistered type. The creation goes on without a world
  // map, so users of `world_map` have to test it.
  if (world_map_instance < 0) {
    core_log("World map could not be created.\n", kSetupModule, Logger::ERROR_CRASH, __LINE__);
    return;
  }
  world_map = manager->get_entity("world_map", world_map_instance);
  // The world map's ready signal connects to on_world_map_ready with its class.
}

void GameCore::setup_gui() {
  if (!destination_widget) return;
  input_connection =
      destination_widget->input.connect(sigc::mem_fun(*this, &GameCore::handle_input));
  destination_widget->add_child(&camera_widget);
  // The size is taken once, at creation; nothing here follows a later resize of the destination.
  camera_widget.set_size(destination_widget->get_width(), destination_widget->get_height());
  camera_widget.grab_focus();
}

void GameCore::setup_render_settings() {
  Scene::SceneRenderSettings& settings = camera_widget.get_render_settings();
  GlobalVars* vars = GlobalVars::get_instance();
  // Without the variable the settings keep the render path they already have.
  if (vars && vars->is_var("vg_render_mode"))
    settings.render_path = vars->get_str_var("vg_render_mode");
  settings.post_process_changed = 1;
  settings.editor_window = 0;
  settings.in_game_window = 1;
}

void GameCore::start_timers() {
  game_core_timer.start();
  // Ours: the status report runs for the whole game.
  game_status_timer.start();
}

// ---- deletion ----

void GameCore::deletion_notify() {
  // A creation that stopped early built nothing, so there is nothing to save or release.
  if (!initialized) {
    LuaEntity::deletion_notify();
    return;
  }
  lua_State* L = get_main_state();
  EntityManager* manager = EntityManager::get_instance();
  // 1: the session's data goes back to the game application.
  if (L) {
    // Comes first, while the Lua state and its tables still exist; the application keeps the
    // record for the next core.
    auto* save = new Message;
    // The record lies inside the message, so it has to be filled before the message is sent.
    DynamicDataStruct* data = save->set_dynamic_data_struct_var("game_core_data");
    table_to_dds_by_name(L, data, "session_data", false);
    send_message("save_game_core_data", "game_app", 0, save);
    // 2: called without a test: a script without it gets its error logged.
    lua_getglobal(L, "kill_player");
    // The script function gets a single nil argument, and no result is asked for.
    lua_pushnil(L);
    call_function(1, 0);
  }
  // 3: the timers; the player is marked not ready with its class.
  game_core_timer.stop();
  game_status_timer.stop();
  // 4: the objects, the player and the world map.
  if (manager) {
    // Each removal takes its entity off the list.
    std::vector<Entity*> objects;
    // The loop walks the local list while removals change the member, which is now empty; walking
    // the member itself would break the iteration.
    objects.swap(dynamic_objects);
    for (Entity* object : objects) manager->kill_entity(object);
    if (player) manager->kill_entity(player);
    if (world_map_instance >= 0) manager->kill_entity("world_map", world_map_instance);
  }
  world_map = nullptr;
  // 5: textures, level of detail, the view.
  if (TextureManager* textures = TextureManager::get_singleton_instance()) {
    // The timer goes off first, so the unload task has nothing to do with the textures dropped
    // next.
    textures->set_unload_timer_enabled(false);
    textures->unload_all_textures();
  }
  if (MeshManager* meshes = MeshManager::get_singleton_instance()) {
    // One release for each get_mesh of the creation; clearing the list afterwards keeps a later
    // pass from releasing twice.
    for (int32_t id : requested_meshes) meshes->release_mesh(id);
  }
  requested_meshes.clear();
  if (manager && manager->get_entity("lod_system", 0)) manager->kill_entity("lod_system", 0);
  for (sigc::connection& c : loading_screen_connections) c.disconnect();
  input_connection.disconnect();
  draw_area_connection.disconnect();
  // The camera widget is a member of this core, so the destination must stop listing it as a child
  // before the core goes.
  camera_widget.unparent();
  // 6: the player and the action handler, which lets go of the state.
  player = nullptr;
  action_handler.reset();
  // 7: the scripts' last word, then the state goes.
  if (L && get_function("deinitialize_core")) call_function(0, 0);
  // The product's hook runs after the scripts' own and before the base class's teardown, so it can
  // still use the Lua state.
  on_deinitialize();
  LuaEntity::deletion_notify();
  // A second call now reaches only the base class.
  initialized = false;
}

// ---- hooks ----

void GameCore::on_start_game_data(DynamicDataStruct*) {}

// Called once in the creation, after the GUI is set up; a product overrides it, and the warning
// shows that it did not.
void GameCore::create_game_interface() {
  core_log("Default is no game interface!\n", kModule, Logger::WARNING, __LINE__);
}

// Called after the engine's packages and before the globals and the core script, so what an
// override registers is there for the first script.
void GameCore::register_lua_bindings(lua_State*) {}

// Called after the core script has run, so an override can use the functions that script defines.
void GameCore::on_lua_ready() {}

void GameCore::on_deinitialize() {}

// A missing state, a missing script function or a call without a result all count as disabled.
// Lua's truth rules apply to the result: only nil and false are false, so a script that returns 0
// says enabled. With 3 values on the stack before, the result is the fourth, and lua_settop brings
// the stack back to 3.
bool GameCore::is_gameplay_event_enabled(const char* name) {
  lua_State* L = get_current_state();
  if (!L) return false;
  const int top = lua_gettop(L);
  const bool called = call_event_function("is_gameplay_event_enabled", name, nullptr, 1);
  const bool enabled = called && lua_gettop(L) > top && lua_toboolean(L, -1) != 0;
  lua_settop(L, top);
  return enabled;
}

// ---- operations scripts call ----

std::string GameCore::set_render_mode(const std::string& name) {
  // Remembered so that on_variable_changed can return to this mode when "vg_debug_normals" is
  // switched off.
  prev_render_mode = name;
  Scene::SceneRenderSettings& settings = camera_widget.get_render_settings();
  settings.render_path = name;
  settings.post_process_changed = 1;
  return name;
}

// True means that the function was found, not that it ran without an error. Results stay on the
// stack, so callers note the top before the call and restore it after.
bool GameCore::call_event_function(const char* function, const char* name,
                                   DynamicDataStruct* record, int nresults) {
  if (!get_function(function)) return false;
  lua_State* L = get_current_state();
  // lua_pushstring turns a null into nil; the empty string keeps the argument a string for the
  // script.
  lua_pushstring(L, name ? name : "");
  int nargs = 1;
  if (record) {
    // Scripts own the copy they get.
    tolua_pushusertype_and_takeownership(L, new DynamicDataStruct(*record), "DynamicDataStruct");
    nargs = 2;
  }
  call_function(nargs, nresults);
  return true;
}

void GameCore::enable_gameplay_event(const char* name, DynamicDataStruct* record) {
  lua_State* L = get_current_state();
  if (!L) return;
  // Whatever the call leaves behind is dropped by restoring this height.
  const int top = lua_gettop(L);
  call_event_function("enable_gameplay_event", name, record, 0);
  lua_settop(L, top);
}

void GameCore::disable_gameplay_event(const char* name, DynamicDataStruct* record) {
  lua_State* L = get_current_state();
  if (!L) return;
  const int top = lua_gettop(L);
  call_event_function("disable_gameplay_event", name, record, 0);
  lua_settop(L, top);
}

void GameCore::set_compass_rotation(float angle) {
  // A script without the function simply has no compass; nothing is pushed or logged here.
  if (!get_function("set_compass_rotation")) return;
  lua_pushnumber(get_current_state(), angle);
  call_function(1, 0);
}

// ---- scripts ----

int GameCore::run_timed_script(const std::string& path) {
  lua_State* L = get_current_state();
  if (!L) return ScriptManager::kRefusedStatus;
  // Tested before the file is looked at, so a refused path is neither run nor remembered for
  // reloading.
  if (!ScriptManager::is_safe_script_name(path)) {
    core_log(log_prefix() + "Refused to run the script \"" + path + "\"", kModule, Logger::WARNING,
             __LINE__);
    return ScriptManager::kRefusedStatus;
  }
  int64_t time = 0;
  // The time is read before the run, so an edit made while the script runs is newer than the
  // stored time and is noticed at the next check. A script that is no regular file on disk still
  // goes to the script manager but is not watched.
  if (disk_time(path, time)) script_times.insert(path).value = time;
  return ScriptManager::run_script(L, path);
}

void GameCore::check_modified_scripts() {
  lua_State* L = get_current_state();
  if (!L) return;
  // Changed scripts are collected first and run afterwards: a running script can call `dofile`,
  // which inserts into script_times and could upset the loop over it.
  std::vector<std::pair<std::string, int64_t>> changed;
  for (const auto& entry : script_times) {
    int64_t time = 0;
    // Only a later time counts; a file replaced by an older one, or one that has vanished, is not
    // run again.
    if (disk_time(entry.key, time) && time > entry.value) changed.emplace_back(entry.key, time);
  }
  for (const auto& [path, time] : changed) {
    core_log(log_prefix() + gc::kLogSeparator + path + " was modified, reloading...", kModule,
             Logger::INFO, __LINE__);
    if (ScriptManager::run_script(L, path) == 0 && action_handler) {
      // The cache may still hold functions from before the reload. After a failed run it is left
      // as it is.
      action_handler->clear_action_function_cache();
    }
    // Stored even when the run failed, so a broken script is not tried at each check but only
    // after it is saved again.
    script_times.insert(path).value = time;
  }
}

void GameCore::reload_scripts() {
  // Changed script files run before the base class does its own reloading.
  check_modified_scripts();
  LuaEntity::reload_scripts();
}

void GameCore::log_lua_stats() {
  lua_State* L = get_current_state();
  if (!L) return;
  // LUA_GCCOUNT counts whole kilobytes, so a state of 1536000 bytes is logged as 1500 kb.
  core_log(log_prefix() + gc::kLogSeparator +
               "State size: " + std::to_string(lua_gc(L, LUA_GCCOUNT, 0)) + " kb",
           kStatsModule, Logger::INFO, __LINE__);
}

// ---- configuration ----

void GameCore::on_variable_changed(const char* name) {
  // Called by the variables' signal and directly at creation; a name without a branch below does
  // nothing.
  if (!name) return;
  const std::string variable(name);
  if (variable == "vg_camera_auto_correct") {
    if (third_person_camera) {
      // Any value but 0 switches it on, so 5 is stored as 1; a missing variable counts as on.
      third_person_camera->auto_return_enabled = read_int_var(name, 1) != 0 ? 1 : 0;
    }
  } else if (variable == "vg_camera_far_plane") {
    Scene::CameraNode* camera = third_person_camera ? third_person_camera->camera : nullptr;
    // The camera can be missing when a change arrives early; creation_notify calls this again for
    // the far plane near its end.
    if (!camera) return;
    Renderizer* renderer = Renderizer::get_instance();
    // In minimal mode the fixed plane wins and the variable is ignored.
    camera->set_far_plane(renderer && renderer->is_minimal_mode() ? gc::kFixedFarPlane
                                                                  : read_float_var(name, 0.0f));
  } else if (variable == "vg_debug_normals") {
    Scene::SceneRenderSettings& settings = camera_widget.get_render_settings();
    // Only the value 1 shows the normals; any other value goes back to the mode last given to
    // set_render_mode.
    settings.render_path =
        read_int_var(name, 0) == 1 ? std::string("debug_normals") : prev_render_mode;
    settings.post_process_changed = 1;
  }
}

// ---- the scene's questions ----

void GameCore::add_gameplay_layers(Scene::SpatialIndex& index) {
  // Only the grid index has layers of this kind; another index is left as it is.
  auto* grid = dynamic_cast<Scene::GridSpatialIndex*>(&index);
  if (!grid) return;
  for (int32_t i = 0; i < gc::kGameplayLayerCount; ++i) {
    // The gameplay layers all get the same cell size, types, origin and extent as one another.
    grid->add_layer(gc::kSceneCellSize, gc::kGameplayLayerTypes, gc::kSceneOriginX,
                    gc::kSceneOriginZ, gc::kSceneExtentX, gc::kSceneExtentZ,
                    gc::kCellsPerBlockSide);
  }
}

// Picks a base distance by kind and scales it, so a base of 400 with a factor of 0.5 gives 200.
// Kinds outside 0 to 4 use the common fallback, a missing factor counts as 1, and kind 0 without
// its variable gives 0.
float GameCore::get_culling_distance(int32_t kind) {
  float distance = gc::kKindDistanceOther;
  switch (kind) {
    case 0:
      distance = read_float_var("vg_camera_objects_far_plane", 0.0f);
      break;
    case 1:
      distance = gc::kKindDistance1;
      break;
    case 2:
      distance = gc::kKindDistance2;
      break;
    case 3:
      distance = gc::kKindDistance3;
      break;
    case 4:
      distance = gc::kKindDistance4;
      break;
    default:
      break;
  }
  return distance * read_float_var("vg_grid_distance_factor", 1.0f);
}

// Chooses a layer in a fixed order of precedence: the node's own preference if it is not negative,
// then layer 0 for one special type, then the size. A null node gives layer 0.
int32_t GameCore::get_layer(Scene::VolumeNode* node) {
  if (!node) return 0;
  const int32_t own = node->get_preferred_spatial_layer();
  if (own >= 0) return own;
  if (node->get_type() == gc::kLayerZeroKind) return 0;
  const AABB& box = node->get_aabb();
  // Only the extent along x counts, so a tall, narrow object is treated as small.
  const float size = box.get_x2() - box.get_x1();
  // The first test that passes decides, and the comparisons are strict: a box exactly kLayerSize1
  // wide is not put in layer 1. What passes none of them ends in layer 5.
  if (size > gc::kLayerSize1) return 1;
  if (size > gc::kLayerSize2) return 2;
  if (size > gc::kLayerSize3) return 3;
  if (size > gc::kLayerSize4) return 4;
  return 5;
}

// ---- GUI, world map, timers ----

bool GameCore::handle_input(Event*) {
  // Nothing to steer without a local player; control comes with it.
  return false;
}

void GameCore::update_scene_offset() {
  // The terrain's origin offset is read through the world map entity.
  if (!scene_graph || !world_map) return;
}

void GameCore::game_frame() {
  frame_chronometer.get_time();
  frame_chronometer.reset();
  // Handled within the frame timer, so messages in the core's own queue wait for the next tick.
  if (own_queue) own_queue->process();
  // A small collection step in each frame spreads the work out, instead of leaving it to build up
  // into a longer pause.
  if (lua_State* L = get_main_state()) lua_gc(L, LUA_GCSTEP, gc::kGcStepSize);
  // The camera follows a ready player with player control.
}

void GameCore::send_game_status() {
  auto* msg = new Message;
  DynamicDataStruct* counts = msg->set_dynamic_data_struct_var("dob_count");
  // The counts by kind and of the map objects come with the objects.
  for (const char* name :
       {"dobs", "mobs", "npcs", "players", "mapobjects", "mo_loaded_meshes", "mo_total_meshes"}) {
    counts->set_int_var(name, 0);
  }
  send_message("client_status", "Info", 0, msg);
}

// ---- messages ----

void GameCore::on_game_core_data(Message* msg) {
  // The session's data comes from the game application only.
  if (refused_from_network(msg)) return;
  lua_State* L = get_main_state();
  // Without a proper record "session_data" stays the table that publish_globals made.
  if (!L || !msg->is_var("game_core_data") ||
      msg->get_var_type("game_core_data") != DynamicDataStruct::T_DDS) {
    return;
  }
  lua_table(L, "session_data").from_dds(msg->get_dynamic_data_struct_var("game_core_data"));
}
