/*
 * Runs an application whose behaviour lives in a Lua script. The state is first filled with the
 * packages of a fixed opener table, so that the script finds them when it starts. On creation the
 * init message is checked, the script it names is run once at top level, and then the script's
 * global "creation_notify" is called with the entity and a message. A refused or failing script,
 * or a missing function, makes the entity destroy itself. Teardown undoes the global tables before
 * the base class releases the state.
 */
#include "core_engine/application_system/lua/lua_app_entity.h"

#include <tolua++.h>

#include "core_engine/application_system/lua/application_entity_package.h"
#include "core_engine/audio/scripting/audio_package.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/font_manager_package.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/gui_extension/scripting/stripped_text_package.h"
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/math/scripting/math_package.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "core_engine/misc/lua/lua_script.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager_package.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager_package.h"

namespace {

const char* const SOURCE = "core_engine/application_system/lua/lua_app_entity";
const char* const MODULE = "LuaAppEntity";

}  // namespace

LuaAppEntity::LuaAppEntity() {
  set_class_name("LuaAppEntity");
}

LuaAppEntity::~LuaAppEntity() = default;

// The table is a function-local static, so the returned span stays valid after the call. Its order
// is the order in which the packages are opened.
std::span<const LuaOpener> LuaAppEntity::lua_openers() {
  static const LuaOpener kOpeners[] = {
      {"tolua_math_open", [](lua_State* L) { tolua_math_open(L); }},
      {"tolua_application_entity_open", [](lua_State* L) { tolua_application_entity_open(L); }},
      {"register_gui_helpers", &register_gui_helpers},
      {"TextManager::register_lua_table", &TextManager::register_lua_table},
      {"tolua_font_manager_open", [](lua_State* L) { tolua_font_manager_open(L); }},
      {"tolua_open_texture_manager", [](lua_State* L) { tolua_open_texture_manager(L); }},
      {"tolua_stripped_text_open", [](lua_State* L) { tolua_stripped_text_open(L); }},
      {"tolua_rgba_color_open", [](lua_State* L) { tolua_rgba_color_open(L); }},
      {"register_xml_gui_functions", &register_xml_gui_functions},
      {"tolua_audio_open", [](lua_State* L) { tolua_audio_open(L); }},
      // Last: it names the entity package's Entity user type.
      {"tolua_open_mesh_manager", [](lua_State* L) { tolua_open_mesh_manager(L); }},
  };
  return kOpeners;
}

void LuaAppEntity::init_lua_state() {
  ApplicationEntity::init_lua_state();
  // The base call comes first because it provides the state; if there is still none, no package is
  // opened.
  if (lua_State* L = get_current_state()) LuaOpener::run_all(L, lua_openers());
}

void LuaAppEntity::release_lua_state() {
  // The two removals need a live state, so they come before the base class lets go of it.
  if (lua_State* L = get_current_state()) {
    unregister_xml_gui_functions(L);
    TextManager::unregister_lua_table(L);
  }
  ApplicationEntity::release_lua_state();
}

// Needs a current state; the caller checks for null. `error` is written only on failure, and the
// Lua stack is back at its old height either way.
bool LuaAppEntity::run_app_script(const std::string& path, std::string& error) {
  lua_State* L = get_current_state();
  const int top = lua_gettop(L);
  int arguments = 0;
  int status = 0;
  // A script of the script sources is loaded here, so that its error text
  // reaches the caller (the sources' "dofile" reports it and carries on);
  // any other goes through the state's "dofile".
  if (std::unique_ptr<DynamicBuffer> bytes = ScriptManager::get_script_data(path)) {
    // Without the zero byte the sources' data ends with.
    LuaScript script(bytes->data, static_cast<int>(bytes->size - 1), path.c_str());
    script.set_trusted(true);
    status = script.load(L);
  } else {
    lua_getglobal(L, "dofile");
    lua_pushlstring(L, path.data(), path.size());
    arguments = 1;
  }
  if (status == 0) {
    // The index of the function to call, below its arguments. From an empty stack, "dofile" is at
    // 1 and the path at 2, so base is 2 - 1 = 1; a loaded chunk has no arguments, so base is the
    // top itself.
    const int base = lua_gettop(L) - arguments;
    const bool handler = push_error_handler(L, base);
    status = lua_pcall(L, arguments, 0, handler ? base : 0);
  }
  if (status != 0) {
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // An error value such as a table has no text, hence the fallback. The string is copied before
    // the stack is reset, since Lua may free the original once it is popped.
    error = text ? std::string(text, length) : std::string("(error without text)");
  }
  lua_settop(L, top);
  return status == 0;
}

void LuaAppEntity::creation_notify(Message* init_msg) {
  if (!init_msg || !init_msg->is_var("script_filename") ||
      init_msg->get_var_type("script_filename") != DynamicDataStruct::T_STRING) {
    return;
  }
  const std::string path = init_msg->get_str_var("script_filename");
  // A script named from the network would run the server's choice of code.
  if (init_msg->is_from_network()) {
    log_message("Refused to run " + path + ": the init message came from the network", MODULE,
                Logger::ERROR_MINOR, SOURCE, __LINE__);
    suicide();
    return;
  }
  lua_State* L = get_current_state();
  if (!L) return;
  register_lua_helpers(L);
  std::string error;
  if (!run_app_script(path, error)) {
    log_message(std::string(log_color_codes[Logger::LIGHT_RED]) + error, MODULE, Logger::INFO,
                SOURCE, __LINE__);
    suicide();
    return;
  }
  // The script gets a new message, empty unless "init_msg" holds a record. With "script_filename"
  // and an "init_msg" record of level = 3, it sees level but not "script_filename".
  auto msg = std::make_unique<Message>();
  if (init_msg->is_var("init_msg") &&
      init_msg->get_var_type("init_msg") == DynamicDataStruct::T_DDS) {
    msg = std::make_unique<Message>(init_msg->get_dynamic_data_struct_var("init_msg"));
  }
  // Set after the record is unpacked, because that step replaces the whole message object.
  msg->sender = init_msg->sender;
  msg->metadata = init_msg->metadata;
  // Looked up only after the script has run, as running it is what defines the function.
  if (!get_function("creation_notify")) {
    suicide();
    return;
  }
  push_self();
  L = get_current_state();
  script_push_usertype(L, msg.get(), "Message");
  // The message goes when the call returns: a script that keeps it gets
  // "invalid 'self'".
  script_lend_message(L, msg.get());
  if (!call_function(2, 0)) suicide();
  msg->release_script_watch();
}

std::unique_ptr<ApplicationInfo> lua_app_application_info() {
  auto info = std::make_unique<ApplicationInfo>();
  info->factory = [] { return std::make_unique<LuaAppEntity>(); };
  info->name = "Lua App";
  info->description = "Lua Application Entity";
  info->category = "";
  info->width = 100;
  info->height = 100;
  return info;
}
