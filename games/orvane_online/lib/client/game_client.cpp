/*
 * Brings the game client up, runs its frames and takes it down. init reads the configuration,
 * makes the renderer and input, lets create_entities build the display, scripts, resources,
 * applications and server connection, then launches the splash or benchmark application. Entities
 * are reached by messages: send_now finds one by name and instance and hands the message over.
 * Each frame handles window events, runs the base frame, acts on a resource list failure left by
 * another thread, draws, and runs worker tasks. Entities are given raw pointers to objects the
 * client owns, so shutdown stops the entity system before freeing those.
 */
#include "games/orvane_online/lib/client/game_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/application_system/lua/console.h"
#include "core_engine/application_system/lua/console_view.h"
#include "core_engine/application_system/lua/lua_app_entity.h"
#include "core_engine/audio/resource_types/audio_resource_types.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/entity_system/connection_entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/entity_system/proxy_entity.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/widgets/clipboard.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/message_box.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/tool_tip.h"
#include "core_engine/gui_extension/gui_logger.h"
#include "core_engine/gui_extension/resource_types/gui_resource_types.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "core_engine/platform/worker_pool.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource_type_labels.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "core_engine/resource_system_extension/types/3d/resource_types_3d.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "game_engine/common_entities/application_manager_entity.h"
#include "game_engine/common_entities/display_entity.h"
#include "game_engine/common_entities/font_loader.h"
#include "game_engine/common_entities/loading_screen.h"
#include "game_engine/core/client_global_vars.h"
#include "game_engine/core/client_resource_manager.h"
#include "game_engine/core/connection_manager.h"
#include "game_engine/core/game_core.h"
#include "game_engine/core/program_entity.h"
#include "game_engine/environment/lod_system.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "games/orvane_online/lib/client/check_scripts_archive.h"
#include "games/orvane_online/lib/client/choose_config_path.h"
#include "games/orvane_online/lib/client/game_client_settings.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "games/orvane_online/lib/client/make_connect_message.h"
#include "games/orvane_online/lib/client/orvane_game_app.h"
#include "games/orvane_online/lib/client/orvane_game_core.h"
#include "games/orvane_online/lib/client/orvane_lua_app.h"
#include "games/orvane_online/lib/client/player_connection/player_connection.h"
#include "games/orvane_online/lib/client/splash_screen.h"
#include "tools/internal/applets/info_applet/info_applet.h"
#include "tools/internal/applets/lag_applet/lag_applet.h"
#include "tools/internal/applets/screenshot_applet/screenshot_applet.h"
#include "tools/internal/applets/task_status_applet/task_status_applet.h"

namespace {
const char* const kModule = "GameClient";
const char* const kSource = "games/orvane_online/lib/client/game_client";

// The resource types and the names a person reads for them.
const std::pair<const char*, const char*> kTypeLabels[] = {
    {"MATERIAL", "Material"},
    {"TEXTURE", "Texture"},
    {"ANIMATION", "Animation"},
    {"BSP", "BSP Map"},
    {"MESH", "Mesh"},
    {"GUI", "GUI XML"},
    {"SCRIPT", "LUA script"},
    {"TEXT", "Text"},
    {"MAPOBJECT", "Map object"},
    {"TERRAIN_REGION", "Terrain Region"},
    {"WORLDMAP", "World map"},
    {"EFFECT", "Visual effect"},
    {"MODEL", "Character Model"},
    {"MUSIC", "Music"},
    {"SOUND", "Sound"},
    {"FONT", "Font"},
    {"BINARY", "Binary"},
    {"IMAGE", "Image"},
    {"CAMERA", "Camera"},
};

// Makes a factory out of T's default constructor, for the types registered below without a factory
// function of their own.
template <typename T>
EntityManager::Factory factory_of() {
  return [] { return std::make_unique<T>(); };
}

// The hot keys: key code and whether alt is held.
struct HotKeyRow {
  GameClient::HotKey place;
  uint16_t code;
  bool alt;
};
constexpr HotKeyRow kHotKeys[] = {
    {GameClient::kInfoKey, 105, true},
    {GameClient::kLagKey, 112, true},
    {GameClient::kScreenshotKey, 316, false},
    {GameClient::kFullscreenKey, 13, true},
};

// Start-up's threads (the network core's workers, the resource manager's)
// still run: the process ends without running static destructors under
// them, its output flushed.
void exit_process(int status) {
  // A null argument flushes every open output stream; _Exit itself does not promise to.
  std::fflush(nullptr);
  std::_Exit(status);
}
}  // namespace

// One list serves both disk stores: setup_retrievers passes each type with its group to the
// regular store and with group 0 to the test store. It is built on the first call and shared
// afterwards.
const std::vector<GameClient::TypeGroup>& GameClient::disk_types() {
  static const std::vector<TypeGroup> types = {
      {"ANIMATION", 0},      {"MESH", 0},      {"BSP", 0},      {"MATERIAL", 0},
      {"SHADER", 0},         {"MODEL", 0},     {"CAMERA", 0},   {"TEXTURE", 1},
      {"SOUND", 2},          {"MUSIC", 2},     {"SCRIPT", 3},   {"FONT", 3},
      {"RESOURCE_LIST", 3},  {"EFFECT", 3},    {"GUI", 3},      {"TERRAIN_MATERIAL", 4},
      {"TERRAIN_REGION", 4}, {"MAPOBJECT", 4}, {"WORLDMAP", 4}, {"TEXT", 5},
      {"BINARY", 5},         {"IMAGE", 5},
  };
  return types;
}

// A null digest becomes empty text, because a std::string must not be built from a null pointer.
// Sleeping and exiting go through function members, so code that calls exit_function must still
// cope with it returning.
GameClient::GameClient(const char* digest)
    : expected_digest(digest ? digest : ""),
      sleep_function(&sleep_us),
      exit_function(&exit_process),
      micro_txn_callback(
          kSteamMicroTxnAuthorizationId,
          [this](const void* record, uint32_t size) { on_micro_txn_authorization(record, size); }),
      screenshot_ready_callback(kScreenshotReadyId,
                                [this](const void* record, uint32_t size) {
                                  // The record comes from the library: only
                                  // a whole one is read.
                                  if (!record || size < sizeof(SteamScreenshotReady)) return;
                                  // Copied out rather than read through a cast, since a raw
                                  // pointer promises no alignment for the struct.
                                  SteamScreenshotReady ready;
                                  std::memcpy(&ready, record, sizeof(ready));
                                  on_screenshot_ready(ready.handle);
                                }),
      screenshot_requested_callback(kScreenshotRequestedId, [](const void*, uint32_t) {}) {
  // The labels live outside this object, so the destructor removes the same list again.
  for (const auto& [type, label] : kTypeLabels) register_resource_type_label(type, label);
  // Each row names its own place in hot_keys, so the rows may stand in any order. The handlers are
  // connected later, in create_entities.
  for (const HotKeyRow& row : kHotKeys) {
    hot_keys[row.place].code = row.code;
    hot_keys[row.place].alt = row.alt;
  }
  micro_txn_callback.register_callback();
  screenshot_ready_callback.register_callback();
}

GameClient::~GameClient() {
  // shutdown may have run already; its flags keep the worker pool's release, the entity system's
  // shutdown and the loop's teardown from happening a second time.
  shutdown();
  log_message("Exiting Game\n", "Game", Logger::INFO, kSource, __LINE__);
  micro_txn_callback.unregister_callback();
  screenshot_ready_callback.unregister_callback();
  screenshot_requested_callback.unregister_callback();
  for (const auto& [type, label] : kTypeLabels) unregister_resource_type_label(type);
  // The entities go before the logger they log to.
  entity_system_.reset();
  logger.reset();
}

std::unique_ptr<GlobalVars> GameClient::create_global_vars() {
  return std::make_unique<ClientGlobalVars>();
}

// Null while there is no entity system. register_entity_types dereferences the result unchecked
// and relies on create_entities having tested it first.
EntityManager* GameClient::entity_manager() const {
  return entity_system_ ? entity_system_->get_entity_manager() : nullptr;
}

// An unknown variable, or no variables at all, reads as empty text, so callers need no check of
// their own.
std::string GameClient::config_str(const char* name) const {
  return global_vars_ && global_vars_->is_var(name) ? global_vars_->get_str_var(name)
                                                    : std::string();
}

// Unknown variables read as 0: without cl_benchmark, for example, init takes the splash path.
int GameClient::config_int(const char* name) const {
  return global_vars_ && global_vars_->is_var(name) ? global_vars_->get_int_var(name) : 0;
}

// Looked up on each call instead of kept, so the result turns null when the display entity is
// gone. Callers that use the screen directly must test it.
Screen* GameClient::get_screen() const {
  EntityManager* manager = entity_manager();
  auto* display =
      manager ? dynamic_cast<DisplayEntity*>(manager->get_entity("display", 0)) : nullptr;
  return display ? display->get_screen() : nullptr;
}

// Takes over msg whatever the outcome: it is destroyed here when the target is absent or refuses
// it, and belongs to the target otherwise. Callers must not touch it after the call. A null msg
// stands for an empty message, enough for requests that are told by their type alone.
bool GameClient::send_now(const char* name, int32_t instance, const char* type, Message* msg,
                          const char* sender_name, int32_t sender_instance) {
  if (!msg) msg = new Message;
  EntityManager* manager = entity_manager();
  Entity* target = manager ? manager->get_entity(name, instance) : nullptr;
  if (!target) {
    log_message(std::string("No entity ") + name + " for " + type + "\n", kModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
    Message::destroy(msg);
    return false;
  }
  msg->set_type(type);
  msg->set_sender(sender_name, sender_instance);
  if (target->input_message(msg)) return true;
  Message::destroy(msg);
  return false;
}

// The base init comes first because the lines below use global_vars_ without a null test. The
// command line is passed on unchanged.
void GameClient::init_base(int count, char** list) {
  ClientBase::init(count, list);
  logger = std::make_unique<GUILogger>();

  const std::string config_path = choose_config_path();
  global_vars_->load(config_path);
  // Written back before vg_fov is set below, so this write stores the loaded value and not the
  // start value.
  global_vars_->save(config_path);
  open_local_database();
  global_vars_->set_float_var("vg_fov", game_client_settings::kStartFov);

  logger->set_output_filename(game_client_settings::kLogFileName);
  logger->console_threshold = 1;
  logger->set_output_to_file(true);
  logger->set_output_to_screen(true);
  set_extra_sleep(config_int("cl_cpu_idle_time"));
  Clipboard::create();
}

// The order matters: create_entities sets up the window through the renderer, and the application
// launched at the end needs the entity manager's entities and the connection made there. False
// comes back only when no renderer could be made.
bool GameClient::init(int count, char** list) {
  init_base(count, list);
  if (!create_renderer_and_input(count, list)) return false;
  create_entities();
  watch_wireframe();
  global_vars_->set_int_var("dbg_gui_logger", 1);
  if (Screen* screen = get_screen()) logger->create_window(screen);
  logger->set_skin(config_str("vg_gui_skin"));

  if (config_int("cl_benchmark") == 1) {
    launch_benchmark();
  } else {
    launch_splash(count, list);
  }

  // The flag pairs this one hold on the pool with the one release in shutdown, so a repeated init
  // does not take a second hold.
  if (!worker_pool_held) {
    WorkerPool::get_instance();
    worker_pool_held = true;
  }
  SteamworksLibrary::get_instance().hook_screenshots(true);
  return true;
}

bool GameClient::create_renderer_and_input(int count, char** list) {
  // Registered first, so that create_renderer has the back end to choose from when it is given the
  // name in vg_renderizer.
  register_opengl_back_end();
  renderer.reset(Renderizer::create_renderer(config_str("vg_renderizer").c_str(), count, list));
  if (!renderer) {
    log_message("No renderer for vg_renderizer \"" + config_str("vg_renderizer") + "\"\n", kModule,
                Logger::ERROR_SEVERE, kSource, __LINE__);
    // exit_process does not return; the false below matters when exit_function holds something
    // else, and makes init stop before anything uses the null renderer.
    exit_function(1);
    return false;
  }
  create_input();
  return true;
}

void GameClient::create_input() {
  // The platform's factory is registered before create_platform_instance asks for an instance. The
  // result may still be null, and the client then runs without an event import.
  PlatformEventImport::register_platform_factory();
  ToolTip::install_default_factory();
  event_import = EventImportBase::create_platform_instance();
  if (event_import) event_import->start_processing();
  // The result is kept because shutdown destroys the loop holder only when it was made here.
  loop_holder_made = ApplicationLoop::set_client(this);
  Protocol::create("default", false);
}

// Together with on_config_changed this holds vg_wireframe_mode at 0: each change of the variable
// calls the handler, which puts it back.
void GameClient::watch_wireframe() {
  if (!global_vars_) return;
  // Dropping the earlier connection keeps a second call from leaving two handlers on the variable.
  wireframe_connection.disconnect();
  wireframe_connection =
      global_vars_->get_variable_signal("vg_wireframe_mode").connect([this](const char* name) {
        on_config_changed(name);
      });
}

// Takes ownership of the renderer; one held before is destroyed by the assignment.
void GameClient::set_renderer(std::unique_ptr<Renderizer> made) {
  renderer = std::move(made);
}

void GameClient::launch_benchmark() {
  ShaderManager* shaders = ShaderManager::get_instance();
  // Missing render paths are only a warning: the launch below is still sent.
  if (!shaders || !shaders->load_render_paths()) {
    log_message("Can't load render_paths!", kModule, Logger::WARNING, kSource, __LINE__);
  }
  // The "Benchmark" application comes with the benchmark mode.
  auto* launch = new Message;
  launch->set_str_var("app_name", "Benchmark");
  launch->set_str_var("entity_name", "benchmark");
  launch->set_int_var("entity_instance", 0);
  send_now("application_manager", 0, "launch_application", launch);
}

// Builds the connect message first, since it also yields the user name the splash needs, then
// launches the splash and starts the connection. Without a connect message nothing is launched and
// the program is asked to exit with status 1.
void GameClient::launch_splash(int count, char** list) {
  std::string user_name;
  std::unique_ptr<Message> connect =
      make_connect_message(*this, config_str("sv_game_server_host"),
                           config_int("sv_game_server_tcp_port"), count, list, user_name);
  if (!connect) {
    exit_function(1);
    return;
  }

  // The messages nest two deep: launch carries splash_init as its init_msg, and splash_init
  // carries nested under the same key, beside the script's file name. The connection instance and
  // user name therefore sit in the inner one.
  DynamicDataStruct splash_init;
  splash_init.set_str_var("script_filename", game_client_settings::kSplashScript);
  DynamicDataStruct nested;
  nested.set_int_var("game_connection_instance", game_connection_instance);
  nested.set_str_var("username", user_name.c_str());
  splash_init.set_dynamic_data_struct_var("init_msg", &nested);
  auto* launch = new Message;
  launch->set_str_var("app_name", "Splash Screen");
  launch->set_str_var("entity_name", "splash");
  launch->set_int_var("entity_instance", 0);
  launch->set_dynamic_data_struct_var("init_msg", &splash_init);
  send_now("application_manager", 0, "launch_application", launch);

  // The message itself is empty; its sender, splash 0, tells the connection who wants the updates.
  // Registering comes after the splash launch and before connect_to_server, so the first steps of
  // connecting can already be reported.
  send_now("game_connection", game_connection_instance, "register_for_connection_updates", nullptr,
           "splash", 0);
  // release is right here even if sending fails, because send_now destroys a message it cannot
  // deliver.
  send_now("game_connection", game_connection_instance, "connect_to_server", connect.release());
}

// This only ties type names to factories; the instances come from the initialize_entity calls in
// create_entities and create_resource_system. A type used there must be registered here first,
// under exactly the name passed as the third argument.
void GameClient::register_entity_types() {
  EntityManager& manager = *entity_manager();
  manager.register_entity_type("sound_manager", factory_of<SoundManager>());
  manager.register_entity_type("proxy_entity", &ProxyEntity::create);
  manager.register_entity_type("font_loader", &make_font_loader);
  manager.register_entity_type("loading_screen", &make_loading_screen);
  manager.register_entity_type("game_core", &GameCore::create);
  // "player_client" comes with the local player.
  register_audio_resource_types(manager);
  manager.register_entity_type("resource_RESOURCE_LIST", factory_of<DataResourceEntity>());
  manager.register_entity_type("resource_manager", factory_of<ResourceManager>());
  register_base_resource_types(manager);
  register_2d_resource_types(manager);
  manager.register_entity_type("animation_manager", &AnimationManager::create);
  manager.register_entity_type("mesh_manager", &MeshManager::create);
  manager.register_entity_type("script_manager", &ScriptManager::create);
  manager.register_entity_type("text_manager", &TextManager::create);
  manager.register_entity_type("texture_manager", &TextureManager::create);
  manager.register_entity_type("shader_manager", &ShaderManager::create);
  manager.register_entity_type("fx_manager", &Effect::FXManager::create);
  // "terrain_manager" and "terrain_resource_loader" come with the terrain.
  register_gui_resource_types(manager);
  // "resource_EFFECT" comes with effects; "resource_MODEL" has no class.
  manager.register_entity_type("resource_MATERIAL", &ResourceMaterial::create);
  register_resource_types_3d(manager);
  manager.register_entity_type("resource_MESH", &ResourceMesh::create);
  Terrain::register_terrain_resource_types(manager);
  // "resource_TERRAIN_REGION" and "resource_WORLDMAP" come with terrain
  // streaming and the world map.
  manager.register_entity_type(OrvaneGameApp::kEntityType, &OrvaneGameApp::create);
  manager.register_entity_type(OrvaneGameCore::kEntityType, &OrvaneGameCore::create);
  // The dynamic objects come with the game objects.
  manager.register_entity_type("player_connection", &PlayerConnection::create);
  manager.register_entity_type("font_loader", &make_font_loader);
  manager.register_entity_type("client_resource_manager", &ClientResourceManager::create);
  manager.register_entity_type("display", &make_display_entity);
  manager.register_entity_type("application_manager", &make_application_manager_entity);
  manager.register_entity_type("task_status_applet", &TaskStatusApplet::create);
  manager.register_entity_type("connection_entity", &ConnectionEntity::create);
  // "world_map" comes with the world map.
  manager.register_entity_type("list_manager", factory_of<ResourceListManager>());
  manager.register_entity_type("lod_system", &make_lod_system);
}

// Builds the entities in order of need: the display first, as later steps use its screen, then
// scripts and resources, the applications and applets, the connection, and last the hot keys and
// console. Without an entity manager there is nothing to build, and it still returns true.
bool GameClient::create_entities() {
  EntityManager* manager = entity_manager();
  if (!manager) return true;
  register_program_entity();
  register_entity_types();

  // The raw pointer outlives the hand-over: once create_entity succeeds the manager owns the
  // display and the unique_ptr lets go. On failure the unique_ptr keeps it and frees it on return,
  // and display is cleared so that nothing below uses it.
  auto display_made = std::make_unique<DisplayEntity>();
  DisplayEntity* display = display_made.get();
  auto* display_init = new Message;
  display_init->set_int_var("use_config", 1);
  if (manager->create_entity("display", 0, display, display_init)) {
    display_made.release();
  } else {
    display = nullptr;
  }
  Screen* screen = display ? display->get_screen() : nullptr;

  const bool benchmark = config_int("cl_benchmark") != 0;
  if (renderer) {
    renderer->set_window_title(benchmark ? game_client_settings::kBenchmarkWindowTitle
                                         : game_client_settings::kWindowTitle);
  }
  // One frame is drawn before the window is shown and before the loading steps further down;
  // benchmark runs skip it.
  if (!benchmark && display && screen) {
    screen->queue_redraw();
    display->draw_frame();
  }
  if (renderer) {
    renderer->create_standard_materials();
    renderer->set_window_shown(true);
    renderer->set_second_switch(true);
    renderer->add_cursor_image(game_client_settings::kArrowCursor);
    renderer->add_cursor_image(game_client_settings::kBusyCursor);
  }
  if (screen && logger) logger->create_window(screen);

  // The script manager must exist before the archive can be mounted in it, and both happen before
  // the resource system is built.
  manager->initialize_entity("script_manager", 0, "script_manager", nullptr);
  if (auto* scripts = dynamic_cast<ScriptManager*>(manager->get_entity("script_manager", 0))) {
    check_scripts_archive(expected_digest, *scripts);
  } else {
    // The same line that check_scripts_archive prints on a failure, so both cases read alike on
    // standard output; keep the two texts in step.
    std::printf("[ERROR] Fatal error loading scripts.opk.\n");
    std::fflush(stdout);
  }
  create_resource_system();

  auto* font_init = new Message;
  font_init->set_pointer_var("screen_ptr", screen);
  manager->initialize_entity("font_loader", 0, "font_loader", font_init);
  // For these four, one string serves as both the entity's name and its type.
  for (const char* name :
       {"mesh_manager", "animation_manager", "texture_manager", "shader_manager"}) {
    manager->initialize_entity(name, 0, name, nullptr);
  }
  auto* sound_init = new Message;
  sound_init->set_str_var("mumble_game_name", game_client_settings::kVoiceChatGameName);
  manager->initialize_entity("sound_manager", 0, "sound_manager", sound_init);
  manager->initialize_entity("application_manager", 0, "application_manager", nullptr);

  auto* applications =
      dynamic_cast<ApplicationManagerEntity*>(manager->get_entity("application_manager", 0));
  if (applications) {
    // The screen is set and the applications are registered before the first launch_application
    // message, which is sent for the console at the end of this method.
    applications->set_screen(screen);
    applications->register_application(splash_screen_application_info());
    applications->register_application(lua_app_application_info());
    applications->register_application(lua_application_info());
    applications->register_application(main_menu_v2_application_info());
    applications->register_application(launcher_application_info());
    // "Benchmark" comes with the benchmark mode.
    applications->register_application(console_application_info());
    auto* screenshot_init = new Message;
    screenshot_init->set_int_var("show_button", 0);
    // The names given to the applets are the entity names that take_screenshot, toggle_info_applet
    // and toggle_lag_applet send to. Renaming one here means renaming it there as well.
    applications->add_applet(std::make_unique<ScreenshotApplet>(), "screenshot", screenshot_init,
                             screen);
    applications->add_applet(std::make_unique<InfoApplet>(), "Info", nullptr, screen);
    applications->add_applet(std::make_unique<LagApplet>(), "Lag", nullptr, screen);
  }
  auto* task_init = new Message;
  // Converted to Widget* before it is stored, because the Widget part may have another address
  // than the Screen, and whoever reads the variable back as a Widget* needs that one.
  task_init->set_pointer_var("parent", static_cast<Widget*>(screen));
  manager->initialize_entity("task_status_applet", 0, "task_status_applet", task_init);

  connection_manager = std::make_unique<ConnectionManager>();
  auto* connection_init = new Message;
  // A raw pointer: the client keeps ownership, so connection_manager has to outlive the connection
  // entity. shutdown resets it after the entity system is down.
  connection_init->set_pointer_var("connection_manager", connection_manager.get());
  game_connection_instance =
      manager->initialize_entity("game_connection", 0, "connection_entity", connection_init);
  // A negative instance means the connection entity was not made. 0 is used then, and messages to
  // it end in send_now's "No entity" log line.
  if (game_connection_instance < 0) game_connection_instance = 0;

  auto* player_init = new Message;
  player_init->set_int_var("game_connection_instance", game_connection_instance);
  player_init->set_bool_var("exit_on_disconnect", true);
  manager->initialize_entity("player_connection", 0, "player_connection", player_init);
  auto* lag_connection = new Message;
  lag_connection->set_str_var("connection_name", "game_connection");
  lag_connection->set_int_var("connection_instance", game_connection_instance);
  // Needs the Lag applet added above and the instance settled just before; sent earlier, it would
  // find no target or name the wrong connection.
  send_now("Lag", 0, "add_connection", lag_connection);

  connect_hotkey(hot_keys[kInfoKey], &GameClient::toggle_info_applet);
  connect_hotkey(hot_keys[kLagKey], &GameClient::toggle_lag_applet);
  connect_hotkey(hot_keys[kScreenshotKey], &GameClient::take_screenshot);
  connect_hotkey(hot_keys[kFullscreenKey], &GameClient::toggle_fullscreen);
  // The handler is given pointers into hot_keys, not copies, so the array must stay in place while
  // the handler is attached. shutdown attaches it to null again.
  for (ConnectionHolder& record : hot_keys) shortcut_handler.add_shortcut(&record);
  shortcut_handler.attach(screen);

  auto* console_launch = new Message;
  console_launch->set_str_var("app_name", "Console");
  console_launch->set_str_var("entity_name", "console");
  console_launch->set_int_var("entity_instance", 0);
  send_now("application_manager", 0, "launch_application", console_launch);
  // Looked up right after the launch: if the console does not exist by the time send_now returns,
  // the permission hook and the skin are left out.
  if (auto* console = dynamic_cast<Console*>(manager->get_entity("console", 0))) {
    if (ConsoleView* view = console->get_view()) {
      game_running_connection.disconnect();
      // The view's question whether it may toggle is answered by is_game_running at that moment,
      // not by a value stored now.
      game_running_connection =
          view->toggle_permission_signal.connect([this] { return is_game_running(); });
    }
    console->set_skin(config_str("vg_gui_skin"));
  }
  if (auto* tasks = dynamic_cast<TaskStatusApplet*>(manager->get_entity("task_status_applet", 0))) {
    tasks->set_skin(config_str("vg_gui_skin"));
  }
  return true;
}

// The retrievers are made before the manager because one of them may add its name to the manager's
// init message, but they are handed over afterwards, once the manager exists.
void GameClient::create_resource_system() {
  EntityManager* manager = entity_manager();
  if (!manager) return;
  manager->initialize_entity("list_manager", 0, "list_manager", nullptr);

  auto* resource_init = new Message;
  resource_init->set_str_var("skin", config_str("vg_gui_skin").c_str());
  create_retrievers(*resource_init);
  manager->initialize_entity("resource_manager", 0, "client_resource_manager", resource_init);
  resource_manager = dynamic_cast<ResourceManager*>(manager->get_entity("resource_manager", 0));
  if (resource_manager) {
    // The manager reports on its own thread; the box and the quit belong to
    // the main thread, which takes the code in the next frame.
    list_failed_connection = resource_manager->list_failed_signal().connect(
        [this](int32_t code) { pending_list_failure.store(code); });
    // The failure signal is connected and the retrievers are added before loading starts, so
    // loading has its stores and a failure on the way is not missed.
    setup_retrievers();
    resource_manager->load_local_resources();
  }
}

// The disk, memory and HTTP retrievers are made in every configuration; the SQLite one only when
// res_disk_retriever says "sqlite". The folder falls back to the working folder when cl_sdb_path
// is not defined.
void GameClient::create_retrievers(Message& resource_manager_init) {
  const std::string folder = global_vars_ && global_vars_->is_var("cl_sdb_path")
                                 ? global_vars_->get_str_var("cl_sdb_path")
                                 : std::string(".");
  http_retriever = std::make_unique<LighttpdRetriever>();
  if (config_str("res_disk_retriever") == "sqlite") {
    sqlite_retriever = std::make_unique<SQLiteRetriever>(folder, "sqlite retriever", "resources");
    // This text must equal the name given to the SQLiteRetriever above, as it is how the manager
    // is told which retriever to use for the resource list.
    resource_manager_init.set_str_var("resource_list_retriever", "sqlite retriever");
  }
  disk_retriever = std::make_unique<DiskRetriever>(folder, "", "");
  memory_retriever = std::make_unique<MemoryRetriever>();
}

// Fills the stores and hands them to the manager. One local store is left without
// set_store_ready(false): the disk by default, SQLite when it is in use, the test store when
// res_database is "test".
void GameClient::setup_retrievers() {
  if (!resource_manager || !disk_retriever) return;
  for (const TypeGroup& entry : disk_types()) disk_retriever->add_type(entry.type, entry.group);

  const bool sqlite = sqlite_retriever != nullptr;
  if (config_str("res_database") == "test") {
    disk_retriever->set_store_ready(false);
    if (sqlite) sqlite_retriever->set_store_ready(false);
    if (sqlite) {
      test_retriever = std::make_unique<SQLiteRetriever>(".", "disk retriever test", "test");
    } else {
      // Held as a DiskRetriever until it is set up, and moved into test_retriever only then. The
      // types are added before read_sdb_resources, as for the regular store.
      auto test_disk = std::make_unique<DiskRetriever>(".", "disk retriever test", "test");
      for (const TypeGroup& entry : disk_types()) test_disk->add_type(entry.type, 0);
      test_disk->read_sdb_resources();
      test_retriever = std::move(test_disk);
    }
  }

  if (sqlite) {
    // Retrievers are added in the order SQLite, disk, test, HTTP, leaving out those not made. The
    // manager gets raw pointers; the client owns the objects and frees them in shutdown after the
    // entities are gone.
    resource_manager->add_retriever(sqlite_retriever.get());
    disk_retriever->set_store_ready(false);
  }
  disk_retriever->read_sdb_resources();
  resource_manager->add_retriever(disk_retriever.get());
  if (test_retriever) resource_manager->add_retriever(test_retriever.get());
  if (http_retriever) resource_manager->add_retriever(http_retriever.get());
}

// Called from frame, on the main thread, with the code the signal left behind. Code 0 is the list
// that could not be loaded; another code shows "Unknown error". The quit is requested even when
// there is no screen for the message box.
void GameClient::on_resource_list_failed(int32_t code) {
  const std::string text =
      code == 0 ? "Critical error:\nCan't load resource list, aborting" : "Unknown error";
  if (Screen* screen = get_screen()) {
    StyleBox style;
    style.set_mode(1);
    screen->change_style(style);
    MessageBox::quick_display(screen, text, nullptr);
  }
  if (program_entity_) program_entity_->input_message("request_quit");
}

void GameClient::on_config_changed(const char*) {
  // Setting the variable below can bring the signal straight back here. For a change to 1 the
  // outer call sets 0, and the nested call returns at once because of the flag.
  if (resetting_wireframe || !global_vars_) return;
  if (global_vars_->get_int_var("vg_wireframe_mode") == 0) return;
  resetting_wireframe = true;
  global_vars_->set_int_var("vg_wireframe_mode", 0);
  resetting_wireframe = false;
}

void GameClient::on_micro_txn_authorization(const void*, uint32_t) {
  // The web shop's purchase flow answers Steam's authorisation.
}

void GameClient::toggle_info_applet() {
  send_now("Info", 0, "toggle_visibility", nullptr);
}

void GameClient::toggle_lag_applet() {
  send_now("Lag", 0, "toggle_visibility", nullptr);
}

// Asks the screenshot applet first and only then looks at its last handle, so tagging concerns the
// newest shot the applet knows of. Tagging also needs the Steam screenshot interface and
// vg_screenshot_autotag set to 1; the screenshot request itself depends on neither.
void GameClient::take_screenshot() {
  Screen* screen = get_screen();
  auto* request = new Message;
  request->set_int_var("save_now", 0);
  request->set_pointer_var("target_widget", static_cast<Widget*>(screen));
  send_now("screenshot", 0, "take_screenshot", request);

  SteamworksLibrary& steam = SteamworksLibrary::get_instance();
  if (!steam.has_screenshots_interface()) return;
  if (!global_vars_ || !global_vars_->is_var("vg_screenshot_autotag") ||
      global_vars_->get_int_var("vg_screenshot_autotag") != 1) {
    return;
  }
  EntityManager* manager = entity_manager();
  auto* shots =
      manager ? dynamic_cast<ScreenshotApplet*>(manager->get_entity("screenshot", 0)) : nullptr;
  const uint32_t handle = shots ? shots->get_last_handle() : 0;
  // Handle 0 means there is no shot to tag. Otherwise the user is noted under the handle and waits
  // until on_screenshot_ready is called with the same one.
  if (handle == 0 || !is_game_running()) return;
  // The game core's visible users come with the game objects.
  tagging_table[handle].push_back(steam.get_steam_id());
}

void GameClient::on_screenshot_ready(uint32_t handle) {
  // Shots that were not noted for tagging are not in the table and are ignored.
  const auto found = tagging_table.find(handle);
  if (found == tagging_table.end()) return;
  SteamworksLibrary& steam = SteamworksLibrary::get_instance();
  for (const uint64_t user : found->second) steam.tag_user(handle, user);
  // Erased after tagging, so a second report for the same handle tags nobody again and the table
  // does not grow with each shot.
  tagging_table.erase(found);
}

void GameClient::toggle_fullscreen() {
  // Zeros keep the current size and depth; only the window's kind changes.
  if (renderer) renderer->set_display_mode(0, 0, 0, !renderer->current_mode.fullscreen);
}

// A game counts as running as long as the entity game_core 0 exists, whatever its state. The
// console's permission and screenshot tagging both rest on this.
bool GameClient::is_game_running() const {
  EntityManager* manager = entity_manager();
  return manager && manager->get_entity("game_core", 0) != nullptr;
}

// The record keeps the connection to its own activated signal. The lambda turns the member
// function into a plain call on this client, so the client must outlive the connection.
void GameClient::connect_hotkey(ConnectionHolder& record, void (GameClient::*handler)()) {
  record.set(record.activated.connect([this, handler] { (this->*handler)(); }));
}

void GameClient::frame() {
  EntityManager* manager = entity_manager();
  // Without a display there is no frame at all, not even the base's or the sleep.
  if (!manager || !manager->get_entity("display", 0)) return;
  if (renderer) renderer->process_events();
  ClientBase::frame();
  // exchange reads and clears in one atomic step, so a code stored by the other thread in between
  // is not lost. Two reports before the same frame leave just the later one.
  if (const int32_t code = pending_list_failure.exchange(kNoListFailure); code != kNoListFailure) {
    on_resource_list_failed(code);
  }
  // Looked up again, since the base frame and the failure handling have run meanwhile and the
  // display may be gone.
  if (auto* display = dynamic_cast<DisplayEntity*>(manager->get_entity("display", 0))) {
    display->draw_frame();
  }
  auto* loading = dynamic_cast<LoadingScreen*>(manager->get_entity("loading_screen", 0));
  const uint32_t budget =
      loading && loading->is_shown() ? 0 : game_client_settings::kWorkerBudgetMs;
  // Uses the pool that is already there; get_instance is left to init, whose hold shutdown
  // releases.
  if (WorkerPool::instance) WorkerPool::instance->run_main_thread_tasks(budget);
  // A renderer that must not idle skips the sleep; without a renderer the loop always sleeps, so
  // it does not spin.
  if (renderer && renderer->must_not_idle()) return;
  sleep_function(game_client_settings::kIdleSleepUs);
}

// The check lets shutdown name entities that this run may never have created.
void GameClient::kill_if_present(const char* name, int32_t instance) {
  EntityManager* manager = entity_manager();
  if (manager && manager->get_entity(name, instance)) manager->kill_entity(name, instance);
}

// Goes from users to what they use: input and signals stop first, then the entities, the network
// and the renderer, and last the objects the entities were given pointers to.
void GameClient::shutdown() {
  if (config_int("cl_benchmark") == 1) {
    kill_if_present("benchmark", 0);
    kill_if_present("fx_manager", 0);
  }
  kill_if_present("game_app", 0);
  // The screen goes with the display.
  shortcut_handler.attach(nullptr);
  game_running_connection.disconnect();
  // Input is stopped before the entities that might receive it go away; the importer object itself
  // is freed only after the renderer.
  if (event_import) event_import->stop_input_signal();
  if (worker_pool_held) {
    WorkerPool::release_instance();
    worker_pool_held = false;
  }
  // Both slots capture this client, so they are cut before the teardown below can trigger them.
  list_failed_connection.disconnect();
  wireframe_connection.disconnect();
  // The pointer alone does not tell whether the shutdown has run, as the object stays until later;
  // entity_system_down remembers it.
  if (entity_system_ && !entity_system_down) {
    ClientBase::shutdown_entity_system();
    entity_system_down = true;
  }
  // Only a borrowed pointer to an entity, which must not be used once the entity system is down.
  resource_manager = nullptr;
  // The logger lives on until the destructor, but its window belonged to the screen, so it must
  // drop it before logging further.
  if (logger) logger->forget_window();
  // The network core stops before the protocols are destroyed, so its workers no longer run when
  // they go.
  network_core_.stop();
  Protocol::destroy_all();
  if (renderer) renderer->shutdown();
  Clipboard::destroy();
  renderer.reset();
  if (loop_holder_made) {
    ApplicationLoop::destroy();
    loop_holder_made = false;
  }
  event_import.reset();
  // The retrievers and the connection manager were lent to entities as raw pointers; freed before
  // the entity system's shutdown they would leave those dangling.
  memory_retriever.reset();
  sqlite_retriever.reset();
  disk_retriever.reset();
  further_retriever.reset();
  test_retriever.reset();
  http_retriever.reset();
  connection_manager.reset();
  ClientBase::shutdown();
}

// The factory main passes to client_main along with the digest. The client is owned through a
// ClientBase pointer from here on.
std::unique_ptr<ClientBase> make_game_client(const char* expected_digest) {
  return std::make_unique<GameClient>(expected_digest);
}
