/*
 * Runs the main menu as a Lua-scripted application: it loads the menu script, gathers the
 * resources the script names, and turns stored character records into textured, animated models.
 * Ids collect in a pending set, load_resource_list sends one request for those not yet loaded, and
 * the answers count down until a timer sees the list finished and calls the script's callback.
 * Character records come from either an SQLite table or a key-value file, and both sources pass
 * through the same build path. Building a character adds its animations and textures to that same
 * pending set, so characters should be set before the list is loaded.
 */
#include "games/orvane_online/lib/client/main_menu_v2.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include <tolua++.h>

#include "core_engine/application_system/lua/application_entity_package.h"
#include "core_engine/audio/scripting/audio_package.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
#include "core_engine/graphics/engine3d/renderizer/material_info.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/font_manager_package.h"
#include "core_engine/gui/widgets/message_box.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/gui_extension/scripting/scene_widgets_package.h"
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/math/scripting/math_package.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_script.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/sdb/sdb_file.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager_package.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager_package.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "game_engine/common_entities/display_entity.h"
#include "games/orvane_online/lib/client/character_record.h"
#include "games/orvane_online/lib/client/main_menu_settings.h"
#include "games/orvane_online/lib/client/scripting/client_lua_functions.h"

namespace {

const char* const kModule = "MainMenuV2";

// Looks a field up and also checks its type: the T_ constants are compared with the variant's
// index, so a field stored with another type is treated as missing. This is what lets callers use
// std::get on the result without it throwing.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* name,
                                    int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(name);
  return var && static_cast<int32_t>(var->value.index()) == type ? var : nullptr;
}

// A missing field and a field of another type both give the fallback, so a "version" stored as a
// string reads as 0 when the fallback is 0.
int32_t int_of(const DynamicDataStruct& record, const char* name, int32_t fallback) {
  const auto* var = typed(record, name, DynamicDataStruct::T_INT);
  return var ? std::get<int32_t>(var->value) : fallback;
}

std::string setting(const char* name) {
  std::string value;
  GlobalVars::read_locked_string(name, value);
  return value;
}

// Without a shader manager nothing can be preloading, so the answer is false and the resource list
// is not held up.
bool shader_manager_busy() {
  ShaderManager* shaders = ShaderManager::get_instance();
  return shaders && shaders->is_preloading();
}

bool update_list_syncing() {
  ResourceManager* resources = ResourceManager::get_instance();
  return resources && resources->is_update_list_synced();
}

// Finalises on every path out of a walk.
struct Statement {
  // Filled in by sqlite3_prepare_v2 and owned from then on. Each Statement lives inside one run of
  // the walk, so it is gone before the Database around it closes; sqlite3_close refuses a
  // connection that still has statements.
  sqlite3_stmt* handle = nullptr;
  ~Statement() {
    if (handle) sqlite3_finalize(handle);
  }
  // The explicit form exists for its result: sqlite3_finalize returns the error of the statement's
  // last failed step. Clearing the handle keeps the destructor from finalizing the same statement
  // again.
  int finalize() {
    const int result = sqlite3_finalize(handle);
    handle = nullptr;
    return result;
  }
};

// Closes the connection on every return. Code that closes the handle itself must null it, or it
// would be closed twice.
struct Database {
  sqlite3* handle = nullptr;
  ~Database() {
    if (handle) sqlite3_close(handle);
  }
};

constexpr const char* kBloomVars[] = {
    "vg_post_process_bloom_power",
    "vg_post_process_bloom_luminance_threshold",
    "vg_post_process_bloom_luminance_threshold_range",
    "vg_post_process_bloom_scale_up_factor",
    "vg_post_process_bloom_add_smooth_factor",
    "vg_post_process_bloom_intensity_factor",
    "vg_post_process_bloom_intensity_factor_add_smooth",
};
const char* const kShadowmapScaleVars[] = {"vg_shadowmaps_scale_0", "vg_shadowmaps_scale_1",
                                           "vg_shadowmaps_scale_2", "vg_shadowmaps_scale_3"};
const char* const kShadowmapBiasVars[] = {
    "vg_shadowmaps_depth_bias_0", "vg_shadowmaps_depth_bias_1", "vg_shadowmaps_depth_bias_2",
    "vg_shadowmaps_depth_bias_3"};

// The current value back to the registered default, of whichever type.
void reset_to_default(GlobalVars& vars, const char* name) {
  // A name that is not registered at the VAR level has no default to read, so it is left alone.
  if (!vars.is_var(name, GlobalVars::VAR)) return;
  // The value is read at the VAR level and written back through the setter of the same type. Types
  // other than int, float and string keep their current value.
  switch (vars.get_var_type(name)) {
    case DynamicDataStruct::T_INT:
      vars.set_int_var(name, vars.get_int_var(name, GlobalVars::VAR));
      break;
    case DynamicDataStruct::T_FLOAT:
      vars.set_float_var(name, vars.get_float_var(name, GlobalVars::VAR));
      break;
    case DynamicDataStruct::T_STRING:
      vars.set_str_var(name, vars.get_str_var(name, GlobalVars::VAR).c_str());
      break;
    default:
      break;
  }
}

// Null when there is no entity manager, when no "display" entity exists at instance 0, or when
// that entity is not a DisplayEntity. Callers have to handle that.
Screen* display_screen() {
  EntityManager* entities = EntityManager::get_instance();
  auto* display =
      entities ? dynamic_cast<DisplayEntity*>(entities->get_entity("display", 0)) : nullptr;
  return display ? display->get_screen() : nullptr;
}

}  // namespace

MainMenuV2::MainMenuV2()
    : placeholder_mesh_(CountedPtr<Mesh>::adopt(new Mesh(-1))),
      placeholder_animation_(CountedPtr<Animation>::adopt(new Animation(-1))),
      check_timer_(kTimerName, kCheckIntervalMs, kCheckIntervalMs) {
  set_class_name(kClassName);
  // The timer is only bound here; load_resource_list starts it when a request goes out. The hook
  // keeps a raw pointer to this object, which is why the destructor stops the timer first.
  check_timer_.set_hook<MainMenuV2, &MainMenuV2::try_finish_resource_list>(this);
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    for (const char* name : kBloomVars) reset_to_default(*vars, name);
    // Names and scales are paired by index: vg_shadowmaps_scale_0 gets 1.0 and
    // vg_shadowmaps_scale_3 gets 4.0. The loop runs over the names, so adding a name without a
    // matching entry in kShadowmapScales would read past the array.
    for (size_t i = 0; i < std::size(kShadowmapScaleVars); ++i) {
      vars->set_float_var(kShadowmapScaleVars[i], main_menu_settings::kShadowmapScales[i]);
    }
    for (const char* name : kShadowmapBiasVars) {
      vars->set_float_var(name, main_menu_settings::kShadowmapDepthBias);
    }
  }
}

MainMenuV2::~MainMenuV2() {
  check_timer_.stop();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    for (const char* name : kBloomVars) reset_to_default(*vars, name);
    for (const char* name : kShadowmapScaleVars) reset_to_default(*vars, name);
    for (const char* name : kShadowmapBiasVars) reset_to_default(*vars, name);
  }
  if (Renderizer* renderer = Renderizer::get_instance()) {
    // The constant packs alpha in the top byte, then red, green and blue, while the colour takes
    // red, green, blue, alpha. 0xff000000 therefore unpacks to 0, 0, 0, 255: opaque black.
    renderer->fog_color = RGBA_Color(
        (main_menu_settings::kFogColor >> 16) & 0xff, (main_menu_settings::kFogColor >> 8) & 0xff,
        main_menu_settings::kFogColor & 0xff, (main_menu_settings::kFogColor >> 24) & 0xff);
    renderer->fog_start = main_menu_settings::kFogStart;
    renderer->fog_end = main_menu_settings::kFogEnd;
  }
  // Covers an entity destroyed without deletion_notify. After a normal end release_menu_data has
  // already emptied models_ and the loop does nothing.
  for (auto& [key, model] : models_) release_model(model);
}

std::span<const char* const> MainMenuV2::bloom_vars() {
  return kBloomVars;
}

std::span<const LuaOpener> MainMenuV2::lua_openers() {
  // The lambdas discard whatever the tolua functions return, so that they fit the same entry type
  // as the plain registration functions. The table is static because the returned span only refers
  // to it.
  static const LuaOpener kOpeners[] = {
      {"tolua_application_entity_open", [](lua_State* L) { tolua_application_entity_open(L); }},
      {"register_gui_helpers", &register_gui_helpers},
      {"tolua_audio_open", [](lua_State* L) { tolua_audio_open(L); }},
      {"tolua_open_texture_manager", [](lua_State* L) { tolua_open_texture_manager(L); }},
      {"tolua_open_animation_manager", [](lua_State* L) { tolua_open_animation_manager(L); }},
      {"TextManager::register_lua_table", &TextManager::register_lua_table},
      {"tolua_math_open", [](lua_State* L) { tolua_math_open(L); }},
      {"tolua_scene_graph_widget_open", [](lua_State* L) { tolua_scene_graph_widget_open(L); }},
      {"tolua_font_manager_open", [](lua_State* L) { tolua_font_manager_open(L); }},
      {"register_xml_gui_functions", &register_xml_gui_functions},
      {"register_client_lua_functions", &register_client_lua_functions},
      {"ScriptManager::register_lua_functions", &ScriptManager::register_lua_functions},
  };
  return kOpeners;
}

void MainMenuV2::init_lua_state() {
  // The base class has to come first: everything below works on the state it sets up, and is
  // skipped if there is none.
  ApplicationEntity::init_lua_state();
  lua_State* L = get_current_state();
  if (!L) return;
  LuaOpener::run_all(L, lua_openers());
  // Scripts see the entity as its own class until the menu's package binds it.
  tolua_usertype(L, kClassName);
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
  tolua_cclass(L, kClassName, kClassName, "ApplicationEntity", nullptr);
  tolua_endmodule(L);
  script_push_known_usertype(L, FontManager::get_singleton_instance(), "FontManager");
  lua_setglobal(L, "font_manager");
  script_push_known_usertype(L, SoundManager::get_singleton_instance(), "SoundManager");
  lua_setglobal(L, "sound_manager");
  script_push_known_usertype(L, screen, "Screen");
  lua_setglobal(L, "screen");
}

void MainMenuV2::release_lua_state() {
  if (lua_State* L = get_current_state()) {
    // Set to nil while the state still exists, so this has to come before the base class releases
    // it.
    for (const char* name : {"font_manager", "screen", "gui_from_xml"}) {
      lua_pushnil(L);
      lua_setglobal(L, name);
    }
  }
  ApplicationEntity::release_lua_state();
}

void MainMenuV2::creation_notify(Message* init_msg) {
  // A failing script does not stop the creation. The fixed line goes to standard output and is
  // flushed at once, then "main" is still tried, and its absence is logged separately.
  if (!run_menu_script()) {
    std::fputs(kScriptFailed, stdout);
    std::fflush(stdout);
  }
  if (!call_with_message("main", init_msg)) {
    log_message("The menu script has no main\n", kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
  }
  open_character_file();
  send_message("register_for_connection_updates", "game_connection", 0);
}

bool MainMenuV2::run_menu_script() {
  lua_State* L = get_current_state();
  std::unique_ptr<DynamicBuffer> bytes = ScriptManager::get_script_data(kScriptPath);
  if (!L || !bytes || bytes->size == 0) return false;
  // Remembered so that the lua_settop below removes whatever the load, the error handler or an
  // error report left on the stack, on success and failure alike.
  const int top = lua_gettop(L);
  // Loaded here, not through the sources' dofile, which reports a failing
  // script and carries on: the failure is told apart. Without the zero
  // byte the sources' data ends with.
  LuaScript script(bytes->data, static_cast<int>(bytes->size - 1), kScriptPath);
  script.set_trusted(true);
  int status = script.load(L);
  if (status == 0) {
    // After a successful load the chunk is on top, at index base. The handler is expected to end
    // up in that slot beneath the chunk, which is why base is also the handler index given to
    // lua_pcall; 0 means no handler.
    const int base = lua_gettop(L);
    const bool handler = push_error_handler(L, base);
    status = lua_pcall(L, 0, 0, handler ? base : 0);
  }
  if (status != 0) report_lua_error(L);
  lua_settop(L, top);
  return status == 0;
}

void MainMenuV2::deletion_notify() {
  // The script's "finalize" runs first, while the models and loaded resources it may still refer
  // to exist. A script without that function is simply skipped.
  if (get_function("finalize")) {
    push_self();
    call_function(1, 0);
  }
  send_message("unregister_for_connection_updates", "game_connection", 0);
  release_menu_data();
  ApplicationEntity::deletion_notify();
  // The display's screen outlives the menu, so it is given a flat, opaque black style in place of
  // whatever the menu left on it.
  if (Screen* plain = display_screen()) {
    StyleBox style;
    style.set_mode(StyleBox::FLAT);
    style.set_flat_center_color(RGBA_Color(0, 0, 0, 0xff));
    plain->change_style(style);
  }
  close_character_file();
  check_timer_.stop();
}

void MainMenuV2::on_terminate(Message* msg) {
  // It ends the menu.
  if (refused_from_network(msg)) return;
  if (terminating_) return;
  // Set before the kill, so a second "terminate" arriving while the entity is on its way out does
  // not ask for it again.
  terminating_ = true;
  if (EntityManager* entities = EntityManager::get_instance()) {
    entities->kill_entity(get_name(), get_instance());
  }
}

void MainMenuV2::show_message_box(const std::string& text, const std::string& skin_name) {
  if (text.empty()) return;
  // The display's screen is preferred and the menu's own is the fallback; with neither, no box is
  // shown.
  Screen* parent = display_screen();
  if (!parent) parent = screen;
  if (!parent) return;
  // Stays null when no skin is named or the named one comes back empty, and the box is then shown
  // with no skin passed.
  const Skin* skin = nullptr;
  if (!skin_name.empty()) {
    const Skin& loaded = SkinLoader::load_skin(skin_name);
    if (!loaded.empty()) skin = &loaded;
  }
  MessageBox::quick_display(parent, text, skin);
}

void MainMenuV2::set_color_correction_preset(int32_t preset) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer || !renderer->color_correction) return;
  renderer->color_correction->build_lookup_table(preset);
  renderer->color_correction->apply_bloom_options(preset);
}

std::unique_ptr<Entity> MainMenuV2::create() {
  return std::make_unique<MainMenuV2>();
}

void MainMenuV2::register_message_handlers() {
  ApplicationEntity::register_message_handlers();
  add_message_handler("terminate", &MainMenuV2::on_terminate);
  add_message_handler("resource_loaded", &MainMenuV2::on_resource_loaded);
  add_message_handler("resource_load_failed", &MainMenuV2::on_resource_load_failed);
}

// The common key of models_, animations_ and the character file: id 42 gives "char_mesh_42". The
// buffer has room to spare, since the longest key is 10 characters of prefix plus 11 for
// "-2147483648" and the terminating zero, 22 in all.
std::string MainMenuV2::key_of(int32_t id) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%i", kKeyPrefix, id);
  return text;
}

// ---- resource list ----

void MainMenuV2::add_resource_to_list(int32_t id) {
  if (id < 1) return;
  ResourceListManager* list = ResourceListManager::get_instance();
  const std::string type = list ? list->get_resource_type(id) : std::string();
  if (type.empty()) return;
  // Reopens the list: until load_resource_list has run and its answers are in, is_list_done is
  // false. The set takes an id once however often it is added.
  list_done_ = false;
  pending_.insert(id);
  // Materials and textures start loading through their managers at once.
  if (type == "MATERIAL") {
    if (ShaderManager* shaders = ShaderManager::get_instance()) shaders->get_material(id);
  } else if (type == "TEXTURE") {
    if (TextureManager* textures = TextureManager::get_singleton_instance()) {
      textures->get_texture(id, -10);
    }
  }
}

void MainMenuV2::add_resource_to_list(const std::string& name) {
  ResourceListManager* list = ResourceListManager::get_instance();
  if (!list) return;
  // Goes through the id overload, so a name that resolves to an id below 1 is dropped by the check
  // there.
  add_resource_to_list(list->get_type_id(name));
}

void MainMenuV2::load_resource_list(const std::string& callback) {
  // Stored before the early returns, replacing any earlier callback. With nothing pending the name
  // is only kept: this path neither calls it nor starts the timer.
  callback_ = callback;
  if (pending_.empty()) {
    list_done_ = true;
    return;
  }
  list_done_ = false;
  // Only ids without an entry in loaded_ are requested. With 5, 7 and 9 pending and 7 loaded, the
  // request carries 5 and 9 and outstanding_ becomes 2.
  std::vector<int32_t> ids;
  for (int32_t id : pending_) {
    if (!loaded_.contains(id)) ids.push_back(id);
  }
  // Everything is already loaded, so no answer will ever come to finish the list. It is closed
  // here and the callback is tried at once; if the shader manager is still preloading, the
  // callback stays stored.
  if (ids.empty()) {
    outstanding_ = 0;
    list_done_ = true;
    pending_.clear();
    try_finish_resource_list();
    return;
  }
  Message* request = new_msg();
  request->set_int_array_var("id_list", &ids);
  request->set_int_var("priority", kRequestPriority);
  request->set_int_var("dont_fail", 0);
  request->metadata.set_int_var("request_all_dependences", 0);
  send_message("request_resource_load", "resource_manager", 0, request);
  outstanding_ = static_cast<int32_t>(ids.size());
  // The answers only update the counters. The timer, ticking every 1000 ms, is what notices that
  // the list is finished and the shader manager idle, and then runs the callback.
  check_timer_.start();
}

// Shader preloading blocks readiness even with an empty list. Otherwise an empty pending set is
// enough, and count_answer empties it on the last answer.
bool MainMenuV2::check_resources_ready() {
  if (shader_manager_busy()) return false;
  if (pending_.empty()) return true;
  return list_done_ && character_list_set_ && !update_list_syncing();
}

void MainMenuV2::try_finish_resource_list() {
  if (callback_.empty() || !check_resources_ready()) return;
  // Stopped before the callback runs. Stopping afterwards would also kill the timer that a
  // load_resource_list inside the callback had just started.
  check_timer_.stop();
  // Cleared before the call: the callback may load the next list with a
  // callback of its own.
  const std::string name = std::move(callback_);
  callback_.clear();
  // A name that matches no function in the script is dropped without a report, as callback_ has
  // already been cleared.
  if (get_main_state() && get_function(name.c_str())) call_function(0, 0);
}

void MainMenuV2::on_resource_loaded(Message* msg) {
  auto* resource = dynamic_cast<ResourceEntity*>(ResourceEntity::live_pointer(*msg));
  // Held as a plain pointer without ownership, so get_resource checks it against the entity
  // manager before handing it out. An answer whose entity is gone or of another class stores
  // nothing but is still counted, or the list would never finish.
  if (resource) loaded_[resource->get_resource_id()] = resource;
  count_answer();
}

void MainMenuV2::on_resource_load_failed(Message* /*msg*/) {
  count_answer();
}

// Successes and failures both count, so a failed resource cannot hold up the list. With 2
// outstanding, the first answer leaves 1 and the second finds 1 and closes the list. A surplus
// answer finds 0, and the counter is put back to 0 rather than left at -1.
void MainMenuV2::count_answer() {
  const int32_t before = outstanding_--;
  if (before <= 1) {
    outstanding_ = 0;
    list_done_ = true;
    pending_.clear();
  }
}

ResourceEntity* MainMenuV2::get_resource(int32_t id) {
  auto found = loaded_.find(id);
  if (found == loaded_.end()) return nullptr;
  // An entity that went since its answer is not handed out.
  EntityManager* entities = EntityManager::get_instance();
  if (!entities || entities->get_entity("resource", id) != found->second) {
    // Removing the entry also lets a later load_resource_list request the id again, because that
    // skips ids found in loaded_.
    loaded_.erase(found);
    return nullptr;
  }
  return found->second;
}

// Three cases end in the placeholder: an id that is not loaded, a resource of another class, and a
// mesh resource without a mesh yet. Scripts therefore get a mesh object in each of them.
Mesh* MainMenuV2::get_resource_mesh_by_resource(int32_t id) {
  auto* resource = dynamic_cast<ResourceMesh*>(get_resource(id));
  Mesh* mesh = resource ? resource->get_mesh() : nullptr;
  return mesh ? mesh : placeholder_mesh_.get();
}

CountedPtr<Animation> MainMenuV2::get_resource_animation_by_resource(int32_t id) {
  auto* resource = dynamic_cast<ResourceAnimation*>(get_resource(id));
  CountedPtr<Animation> animation = resource ? resource->get_animation() : CountedPtr<Animation>();
  return animation ? animation : placeholder_animation_;
}

// ---- characters ----

void MainMenuV2::set_character_id_list(const std::vector<int32_t>& ids) {
  character_list_set_ = true;
  character_ids_ = ids;
  std::set<std::string> wanted;
  for (int32_t id : ids) wanted.insert(key_of(id));
  // One setting picks the source. open_character_file refuses to open the file under "sqlite", and
  // without an open file the other branch reads nothing. Models built for an earlier list stay in
  // models_.
  if (setting("res_disk_retriever") == "sqlite") {
    load_from_database(wanted);
  } else if (character_file_) {
    load_from_character_file(wanted);
  }
}

void MainMenuV2::load_from_database(const std::set<std::string>& wanted) {
  const std::string path = setting("cl_sdb_path") + "/" + kDatabaseName;
  Database db;
  if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails, and it has to be closed. It is
    // nulled so that the Database destructor cannot close it again if the second attempt returns
    // early.
    sqlite3_close(db.handle);
    db.handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      return;
    }
  }
  // Another connection writing makes the walk wait, not spin.
  sqlite3_busy_timeout(db.handle, kBusyTimeoutMs);
  // Kept outside the loop so that a rerun after a schema change skips the records already handled.
  // A key is entered before its build, so a record that failed is not tried again either.
  std::set<std::string> built;
  // The first walk plus at most kMaxSchemaReruns repeats: with 4, five walks in all.
  for (int run = 0; run <= kMaxSchemaReruns; ++run) {
    Statement query;
    int result = sqlite3_prepare_v2(db.handle, "SELECT id, data FROM characters", -1, &query.handle,
                                    nullptr);
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
      log_message("The character table stayed locked; characters not read", kModule,
                  Logger::WARNING, __FILE__, __LINE__);
      return;
    }
    // Any other failure to prepare ends the walk without a log line, for example a newly created
    // database that has no characters table.
    if (result != SQLITE_OK) return;
    while ((result = sqlite3_step(query.handle)) == SQLITE_ROW) {
      const int32_t id = sqlite3_column_int(query.handle, 0);
      const std::string key = key_of(id);
      if (!wanted.contains(key) || built.contains(key)) continue;
      built.insert(key);
      // SQLite keeps this pointer valid only until the next step or finalize, so the record has to
      // be decoded and built before the loop moves on.
      const void* blob = sqlite3_column_blob(query.handle, 1);
      const int size = sqlite3_column_bytes(query.handle, 1);
      // A failed record stays in the table.
      build_stored_character(id, key, blob, size > 0 ? static_cast<size_t>(size) : 0);
    }
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
      log_message("The character table stayed locked; the remaining characters not read", kModule,
                  Logger::WARNING, __FILE__, __LINE__);
      return;
    }
    // A walk that ran to its end finalizes with SQLITE_OK and returns here. Only a schema change
    // during the walk leads to another run.
    if (query.finalize() != SQLITE_SCHEMA) return;
  }
}

void MainMenuV2::load_from_character_file(const std::set<std::string>& wanted) {
  // The file's keys have no index order to walk: the wanted keys are taken
  // in the order of the id list, each once.
  std::set<std::string> done;
  std::vector<std::string> failed;
  const size_t prefix = std::char_traits<char>::length(kKeyPrefix);
  for (int32_t listed : character_ids_) {
    const std::string key = key_of(listed);
    if (!wanted.contains(key) || done.contains(key)) continue;
    done.insert(key);
    if (!character_file_->contains(key)) continue;
    DynamicBuffer data;
    // A pair that cannot be read is a corrupt record too.
    const bool unreadable = character_file_->read_pair(key, data);
    // Skips the 10 characters of the prefix, so "char_mesh_42" yields 42.
    const int32_t id = std::atoi(key.c_str() + prefix);
    if (!build_stored_character(id, key, unreadable ? nullptr : data.data,
                                unreadable ? 0 : data.size)) {
      failed.push_back(key);
    }
  }
  // Each refused record is deleted from the file, which covers those with a version below 2 or
  // without a usable mesh as well as corrupt ones. The database walk leaves such rows in place.
  // Collecting the keys first keeps removal apart from reading.
  for (const std::string& key : failed) character_file_->remove_pair(key);
}

bool MainMenuV2::build_stored_character(int32_t id, const std::string& key, const void* data,
                                        size_t size) {
  std::optional<DynamicDataStruct> record = CharacterRecord::decode(data, size);
  if (!record) {
    std::cerr << "Character table is corrupted! the record does not decompress or unpack\n";
    return false;
  }
  return build_character(id, key, *record);
}

// Turns exceptions from the build, such as a material entry that does not unpack, into a logged
// line and false, so one bad record does not stop the walk over the others.
bool MainMenuV2::build_character(int32_t id, const std::string& key,
                                 const DynamicDataStruct& record) {
  try {
    return build_character_or_throw(id, key, record);
  } catch (const std::exception& error) {
    std::cerr << "Character table is corrupted! " << error.what() << "\n";
    return false;
  }
}

bool MainMenuV2::build_character_or_throw(int32_t id, const std::string& key,
                                          const DynamicDataStruct& record) {
  // A record without a version counts as 0 and is refused like version 1.
  if (int_of(record, "version", 0) < 2) return false;
  const auto* data = typed(record, "data", DynamicDataStruct::T_DATA);
  // A record without mesh data is accepted but builds nothing. The result has to be true, because
  // false would make load_from_character_file delete the record.
  if (!data) return true;
  const int32_t idle = int_of(record, "idle_anim_resource", 0);
  if (const auto* table = typed(record, "anim_table", DynamicDataStruct::T_DDS)) {
    DynamicDataStruct entries = std::get<DynamicDataStruct>(table->value);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (static_cast<int32_t>(it->value.index()) != DynamicDataStruct::T_INT) continue;
      const int32_t value = std::get<int32_t>(it->value);
      if (value <= 0) continue;
      const DynamicDataStruct::VarKey& name = it.key();
      const std::string entry =
          name.kind == DynamicDataStruct::VarKey::NAMED ? name.to_string() : std::string();
      animations_[key][entry] = value;
      // The animation joins the pending list, so the next load_resource_list requests it together
      // with the rest. Values of 0 or less were skipped above and get no table entry.
      add_resource_to_list(value);
    }
  }
  // Without an idle animation no model is built, though the named animations above are kept.
  // has_character_anim can thus be true while has_character_mesh is false.
  if (idle == 0) return true;

  const auto& block = std::get<DynamicDataStruct::Var::DataBlock>(data->value);
  Resource blob;
  blob.set_storage_type(Resource::STORAGE_RAW);
  if (block.size > 0) blob.get_raw_buffer().append_bytes(block.bytes.get(), block.size);
  std::vector<CountedPtr<Mesh>> meshes;
  ResourceMeshConvert::convert_mesh_blob(meshes, blob);
  // Only the first converted mesh is used. If there is none the record is refused, but the
  // animation entries made above remain.
  if (meshes.empty() || !meshes.front()) return false;

  Model model;
  model.mesh = meshes.front();
  // Render lists go to the renderer's buffers: none without one.
  if (Renderizer::get_instance()) model.mesh->create_renderables(0);
  model.mesh->set_resource_id(id);
  // Paired with release_textures in release_model, which every stored model has to go through
  // before its mesh is dropped.
  ResourceMesh::apply_textures(*model.mesh);
  if (const auto* table = typed(record, "material_table", DynamicDataStruct::T_DDS)) {
    DynamicDataStruct entries = std::get<DynamicDataStruct>(table->value);
    apply_materials(model, entries);
  }
  // A second build of the key replaces the model and frees the old one.
  auto previous = models_.find(key);
  if (previous != models_.end()) {
    // Has to happen before the assignment: overwriting the model would lose the list of its
    // material copies while they were still registered.
    release_model(previous->second);
    previous->second = std::move(model);
  } else {
    models_.emplace(key, std::move(model));
  }
  // The idle animation is filed under "DEFAULT", the name the one-argument get_character_anim
  // looks up. Written last, it replaces an anim_table entry of the same name.
  animations_[key][kDefaultAnimation] = idle;
  return true;
}

void MainMenuV2::apply_materials(Model& model, DynamicDataStruct& table) {
  Renderizer* renderer = Renderizer::get_instance();
  ShaderManager* shaders = ShaderManager::get_instance();
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (static_cast<int32_t>(it->value.index()) != DynamicDataStruct::T_DDS) continue;
    if (it.key().kind != DynamicDataStruct::VarKey::NAMED) continue;
    Surface* surface = model.mesh->get_surface_by_name(it.key().to_string());
    if (!surface) continue;
    const DynamicDataStruct& entry = std::get<DynamicDataStruct>(it->value);
    const auto* data = typed(entry, "data", DynamicDataStruct::T_DATA);
    if (!data) continue;
    const auto& block = std::get<DynamicDataStruct::Var::DataBlock>(data->value);
    DynamicDataStruct packed;
    // The one case here that throws, which makes the whole record count as corrupt. An unknown
    // surface or a missing field only skips its entry, and that surface keeps the material it had.
    if (block.size <= 0 || !packed.unpack(block.bytes.get(), static_cast<uint32_t>(block.size))) {
      throw std::runtime_error("the material entry of surface " + it.key().to_string() +
                               " does not unpack");
    }
    const auto* info = typed(packed, "material_info", DynamicDataStruct::T_DDS);
    if (!info || !renderer) continue;
    const auto* shader_name = typed(entry, "shader_name", DynamicDataStruct::T_STRING);
    const std::string name =
        shader_name ? std::get<std::string>(shader_name->value) : std::string(kDefaultMaterial);
    CountedPtr<IMaterial> source = renderer->create_material(name.c_str());
    if (!source) continue;
    // The material info below is set on a clone, so this character's values do not change the
    // material that create_material returned.
    CountedPtr<IMaterial> copy = source->clone();
    if (!copy) continue;
    copy->set_material_info(MaterialInfo(std::get<DynamicDataStruct>(info->value)));
    IMaterial::register_material(copy);
    // Remembered so that release_model can unregister exactly the copies registered for this
    // model.
    model.materials.push_back(copy);
    surface->set_material(copy);
    if (shaders) {
      // Textures named by the material go on the pending list, so the script's next load covers
      // them too.
      for (int32_t texture : shaders->collect_texture_ids(copy.get())) {
        add_resource_to_list(texture);
      }
    }
  }
}

// Materials are unregistered while the model still holds its references, and textures are released
// while the mesh still exists. The model is left empty, so calling this on it again finds nothing
// to release.
void MainMenuV2::release_model(Model& model) {
  for (const CountedPtr<IMaterial>& material : model.materials) {
    IMaterial::unregister_material(material.get());
  }
  model.materials.clear();
  if (model.mesh) ResourceMesh::release_textures(*model.mesh);
  model.mesh = CountedPtr<Mesh>();
}

bool MainMenuV2::has_character_mesh(int32_t id) const {
  return models_.contains(key_of(id));
}

// The pointer is borrowed from models_: building the same id again or release_menu_data drops the
// model's reference to the mesh, so callers should look it up again rather than keep it.
Mesh* MainMenuV2::get_character_mesh(int32_t id) const {
  auto found = models_.find(key_of(id));
  return found == models_.end() ? nullptr : found->second.mesh.get();
}

int32_t MainMenuV2::get_character_anim(int32_t id) const {
  return get_character_anim(id, kDefaultAnimation);
}

// -1 stands for both an unknown character and an unknown name. It cannot be mistaken for an
// anim_table entry, since only values above 0 are stored from there.
int32_t MainMenuV2::get_character_anim(int32_t id, const std::string& name) const {
  auto table = animations_.find(key_of(id));
  if (table == animations_.end()) return -1;
  auto entry = table->second.find(name);
  return entry == table->second.end() ? -1 : entry->second;
}

bool MainMenuV2::has_character_anim(int32_t id, const std::string& name) const {
  auto table = animations_.find(key_of(id));
  return table != animations_.end() && table->second.contains(name);
}

bool MainMenuV2::open_character_file(const std::string& path) {
  if (setting("res_disk_retriever") == "sqlite") return false;
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(path, error)) return false;
  character_file_ = std::make_unique<SDB_File>(path);
  return true;
}

void MainMenuV2::close_character_file() {
  character_file_.reset();
}

void MainMenuV2::release_menu_data() {
  // Each loaded id is given back before the map is cleared, since the map is the only record of
  // which ids to release. The animation table and the id list are not touched.
  for (const auto& [id, resource] : loaded_) release_resource(this, id);
  loaded_.clear();
  for (auto& [key, model] : models_) release_model(model);
  models_.clear();
}

std::unique_ptr<Entity> make_main_menu_v2() {
  return std::make_unique<MainMenuV2>();
}

std::unique_ptr<ApplicationInfo> main_menu_v2_application_info() {
  auto info = std::make_unique<ApplicationInfo>();
  // The descriptor carries the factory rather than an instance, so each launch through it creates
  // a new menu entity.
  info->factory = &make_main_menu_v2;
  info->name = MainMenuV2::kApplicationName;
  info->description = "";
  info->category = "";
  info->width = main_menu_settings::kWidth;
  info->height = main_menu_settings::kHeight;
  return info;
}
