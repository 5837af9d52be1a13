#include "games/orvane_online/lib/client/splash_screen.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <tolua++.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/record_script_api.h"
#include "core_engine/misc/lua/tolua_number.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "games/orvane_online/lib/client/scripting/client_lua_functions.h"

namespace {

const char* const kSource = "games/orvane_online/lib/client/splash_screen";
const char* const kModule = "GameClient";
const char* const kTextManager = "text_manager";
const char* const kBaseLanguage = "eng";

TextManager* find_text_manager() {
  EntityManager* entities = EntityManager::get_instance();
  return entities ? dynamic_cast<TextManager*>(entities->get_entity(kTextManager, 0)) : nullptr;
}

// load_image (path): the texture id of the PNG file, or nothing. Scripts
// are outside input: only a relative path that stays below the working
// folder is read.
int load_image(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* bytes = lua_tolstring(L, 1, &length);
  const std::string path(bytes, length);
  if (path.find('\0') != std::string::npos || !script_path_allowed(path)) return 0;
  Renderizer* renderer = Renderizer::get_instance();
  // A missing file gives nothing and logs nothing.
  std::error_code error;
  if (!renderer || !std::filesystem::is_regular_file(path, error)) return 0;
  CSPTexture texture = png_read_file(path);
  if (!texture) return 0;
  const uint32_t id = renderer->upload_texture(texture);
  if (id == 0) return 0;
  lua_pushnumber(L, id);
  return 1;
}

// unload_image (texture id): the id goes to the renderer as it is.
int unload_image(lua_State* L) {
  if (!lua_isnumber(L, 1)) return 0;
  if (Renderizer* renderer = Renderizer::get_instance()) {
    renderer->queue_texture_id(script_number_cast<uint32_t>(lua_tonumber(L, 1)));
  }
  return 0;
}

int load_render_paths(lua_State*) {
  ShaderManager* shaders = ShaderManager::get_instance();
  if (!shaders || !shaders->load_render_paths()) {
    log_message("Can't load render_paths!", kModule, Logger::WARNING, kSource, __LINE__);
  }
  return 0;
}

}  // namespace

SplashScreen::SplashScreen() {
  set_class_name("SplashScreen");
  text_timer.event.connect(sigc::mem_fun(*this, &SplashScreen::on_text_timer));
}

SplashScreen::~SplashScreen() {
  text_timer.stop();
}

void SplashScreen::init_lua_state() {
  // The ordinary set-up already opens the GUI helpers, the text table, the
  // font and texture packages and the XML GUI.
  LuaAppEntity::init_lua_state();
  lua_State* L = get_current_state();
  if (!L) return;
  register_client_lua_functions(L);
  lua_register(L, "load_image", load_image);
  lua_register(L, "unload_image", unload_image);
  lua_register(L, "load_render_paths", load_render_paths);
  // Scripts see the entity as its own class, a Lua application to tolua++.
  tolua_usertype(L, "SplashScreen");
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
  tolua_cclass(L, "SplashScreen", "SplashScreen", "LuaAppEntity", nullptr);
  tolua_endmodule(L);
}

void SplashScreen::creation_notify(Message* init_msg) {
  if (EntityManager* entities = EntityManager::get_instance()) {
    // A text manager that exists already is refused with the manager's
    // warning; the languages then go to that one.
    entities->initialize_entity(kTextManager, 0, kTextManager, nullptr);
  }
  GlobalVars* vars = GlobalVars::get_instance();
  TextManager* texts = find_text_manager();
  if (texts && vars && vars->is_var("cl_language")) {
    texts->set_base_language(kBaseLanguage);
    texts->set_language(vars->get_str_var("cl_language").c_str());
  }
  LuaAppEntity::creation_notify(init_msg);
  // Also after a failed script: the timer ends with the object.
  text_timer.set_name(kTextTimerName);
  text_timer.set_wait_time(kTextTimerMs);
  text_timer.set_retrigger_interval(kTextTimerMs);
  text_timer.start();
}

void SplashScreen::on_text_timer() {
  TextManager* texts = find_text_manager();
  if (!texts || !texts->is_ready()) return;
  // Stopped first: the script may end the application from its call.
  text_timer.stop();
  if (get_function("set_gui_text")) {
    push_self();
    call_function(1, 0);
  }
}

std::unique_ptr<Entity> make_splash_screen() {
  return std::make_unique<SplashScreen>();
}

std::unique_ptr<ApplicationInfo> splash_screen_application_info() {
  auto info = std::make_unique<ApplicationInfo>();
  info->factory = &make_splash_screen;
  info->name = "Splash Screen";
  info->description = "Splash Screen";
  info->category = "";
  info->width = 100;
  info->height = 100;
  return info;
}
