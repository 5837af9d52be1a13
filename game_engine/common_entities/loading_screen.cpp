/*
 * Runs a loading screen whose looks and behaviour live in a Lua script. Apart from "enable" and
 * "disable", the message handlers end in call_interface, which calls the script's global
 * lua_interface with the entity, the message and a name for the event. Between "show" and
 * "delayed_hide" a timer drives tick, which calls lua_tick and, at longer steps, reports the
 * transfer rate and the passing time. The flags enabled and shown decide which show and hide
 * messages count, and http_busy carries the last status list over to the rate report.
 */
#include "game_engine/common_entities/loading_screen.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <tolua++.h>

#include "core_engine/application_system/lua/application_entity_package.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/font_manager_package.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/http/http_retriever.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager_package.h"
#include "game_engine/common_entities/display_entity.h"

namespace {

// Failures in call_interface are logged under the Lua helpers' names, not the loading screen's.
const char* const kLuaHelpersModule = "LuaHelpers";
const char* const kLuaHelpersSource = "core_engine/misc/lua/lua_helpers";
const char* const kInterfaceFailed = "loading screen: lua_interface failed: ";
// Used both to find the entry in "retriever_names" and to ask the resource manager for the
// retriever, so it has to match both.
const char* const kHttpRetriever = "http retriever";
constexpr int64_t kTickMs = 20;
// Counter values before the addition that make the 50th and 500th tick.
constexpr int32_t kSecondTicks = 48;
constexpr int32_t kTenSecondTicks = 498;

// Each type here is also the event name the script receives, so a new entry needs a matching case
// in the script.
const char* const kForwarded[] = {"set_text",       "set_bottom_text",   "set_extra_text",
                                  "set_bar_value",  "set_image_texture", "set_title",
                                  "set_background", "set_realm"};

// One flag for the whole process, not a count. It is true from creation_notify to deletion_notify,
// not for the object's whole life.
bool exists_flag = false;

}  // namespace

std::unique_ptr<Entity> make_loading_screen() {
  return std::make_unique<LoadingScreen>();
}

LoadingScreen::LoadingScreen() : entity_manager(EntityManager::get_instance()) {
  set_class_name("LoadingScreen");
  if (entity_manager) {
    // Looked up once, so the display must exist before this entity is made; otherwise the script's
    // global "screen" is nil.
    if (auto* display = dynamic_cast<DisplayEntity*>(entity_manager->get_entity("display", 0))) {
      screen = display->get_screen();
    }
  }
  tick_timer.event.connect(sigc::mem_fun(*this, &LoadingScreen::tick));
}

LoadingScreen::~LoadingScreen() {
  tick_timer.stop();
}

bool LoadingScreen::exists() {
  return exists_flag;
}

std::span<const LuaOpener> LoadingScreen::lua_openers() {
  // Static, because the returned span only points at the array and would dangle with a local one.
  static const LuaOpener kOpeners[] = {
      {"register_gui_helpers", &register_gui_helpers},
      {"tolua_open_texture_manager", [](lua_State* L) { tolua_open_texture_manager(L); }},
      {"tolua_application_entity_open", [](lua_State* L) { tolua_application_entity_open(L); }},
      {"tolua_font_manager_open", [](lua_State* L) { tolua_font_manager_open(L); }},
      {"tolua_rgba_color_open", [](lua_State* L) { tolua_rgba_color_open(L); }},
      {"TextManager::register_lua_table", &TextManager::register_lua_table},
      {"register_xml_gui_functions", &register_xml_gui_functions},
      {"ScriptManager::register_lua_functions", &ScriptManager::register_lua_functions},
  };
  return kOpeners;
}

void LoadingScreen::register_message_handlers() {
  LuaEntity::register_message_handlers();
  add_message_handler("enable", &LoadingScreen::on_enable);
  add_message_handler("disable", &LoadingScreen::on_disable);
  add_message_handler("show", &LoadingScreen::on_show);
  add_message_handler("hide", &LoadingScreen::on_hide);
  add_message_handler("delayed_hide", &LoadingScreen::on_delayed_hide);
  for (const char* type : kForwarded) add_message_handler(type, &LoadingScreen::on_forwarded);
  add_message_handler("set_resource_load_status_list",
                      &LoadingScreen::on_set_resource_load_status_list);
  add_message_handler("update_list_status", &LoadingScreen::on_update_list_status);
}

void LoadingScreen::init_lua_state() {
  LuaEntity::init_lua_state();
  lua_State* L = get_current_state();
  if (!L) return;
  LuaOpener::run_all(L, lua_openers());
  // Scripts see the entity as its own class, a Lua entity to tolua++.
  tolua_usertype(L, "LoadingScreen");
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
  // The null last argument gives the class no collector, so Lua's garbage collection does not
  // delete the entity.
  tolua_cclass(L, "LoadingScreen", "LoadingScreen", "LuaEntity", nullptr);
  tolua_endmodule(L);
  if (screen) {
    script_push_usertype(L, screen, "Screen");
  } else {
    lua_pushnil(L);
  }
  lua_setglobal(L, "screen");
  // The global player_instance is this loading screen itself.
  push_self_to(L);
  lua_setglobal(L, "player_instance");
}

void LoadingScreen::creation_notify(Message* init_msg) {
  // The sources' dofile reports a failing script and carries on: a missing
  // one is told apart here.
  const bool present = ScriptManager::get_script_data(kScriptPath) != nullptr;
  // A missing script is not run at all. Either failure is only reported: "create" is still called
  // below, and without a lua_interface that call ends as a logged error.
  if (!present || do_file(kScriptPath) != 0) {
    std::fputs("Error loading the 'loading screen' lua file!\n", stdout);
    std::fflush(stdout);
  }
  // Set before the call, so code run by "create" already finds exists() true.
  exists_flag = true;
  call_interface(init_msg, "create");
  send_to_resource_manager("register_for_resource_load_status_updates");
}

void LoadingScreen::deletion_notify() {
  exists_flag = false;
  // Stopped first, so that no tick reaches the script after "destroy".
  tick_timer.stop();
  call_interface(nullptr, "destroy");
  LuaEntity::deletion_notify();
}

void LoadingScreen::call_interface(Message* msg, const char* name) {
  lua_State* L = get_current_state();
  if (!L) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "lua_interface");
  push_self_to(L);
  // A message that is already watched belongs to an outer call, which ends the watch itself. Only
  // a message lent here is released here.
  const bool lend = msg && !msg->is_script_watched();
  if (msg) {
    script_push_usertype(L, static_cast<DynamicDataStruct*>(msg), "DynamicDataStruct");
    if (lend) script_lend_message(L, msg);
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, name);
  // Three arguments and no results: the entity, the message or nil, and the event name. The
  // protected call returns even when the script fails, so the release and the stack reset below
  // still run.
  if (lua_pcall(L, 3, 0, 0) != 0) {
    // An error value that is neither string nor number gives null, which must not reach
    // std::string.
    const char* text = lua_tostring(L, -1);
    log_message(std::string(kInterfaceFailed) + (text ? text : "(error without text)"),
                kLuaHelpersModule, Logger::INFO, kLuaHelpersSource, __LINE__);
  }
  if (lend) msg->release_script_watch();
  // Restores the caller's stack height and removes the error value that a failed call leaves
  // behind.
  lua_settop(L, top);
}

void LoadingScreen::send_to_resource_manager(const char* type, Message* msg) {
  send_message(type, "resource_manager", 0, msg);
}

void LoadingScreen::on_enable(Message*) {
  enabled = true;
}

void LoadingScreen::on_disable(Message*) {
  // Changes the flag only. A screen that is up stays up, and on_hide then ignores "hide" while
  // on_delayed_hide still works.
  enabled = false;
}

void LoadingScreen::on_show(Message* msg) {
  if (refused_from_network(msg)) return;
  GlobalVars* vars = GlobalVars::get_instance();
  // A missing variable allows the screen; 0 or a negative value turns it off.
  if (vars && vars->is_var("cl_show_loading_screen") &&
      vars->get_int_var("cl_show_loading_screen") <= 0) {
    return;
  }
  if (!enabled || shown) return;
  shown = true;
  // 0 tells tick that a new run begins, so time spent hidden is not made up for.
  last_tick_time = 0;
  tick_timer.start();
  call_interface(msg, "show");
  shown_signal.emit();
  send_to_resource_manager("process_update_list");
}

void LoadingScreen::on_hide(Message* msg) {
  if (refused_from_network(msg)) return;
  // shown and the timer are left alone here, so the script keeps ticking while it hides;
  // on_delayed_hide ends both.
  if (!enabled || !shown) return;
  call_interface(msg, "hide");
  hidden_signal.emit();
  auto* configure = new Message;
  configure->set_int_var("yield_cpu", 1);
  send_to_resource_manager("configure", configure);
}

void LoadingScreen::on_delayed_hide(Message* msg) {
  if (refused_from_network(msg)) return;
  // Runs whatever enabled and shown say. Clearing shown is what lets the next "show" through.
  tick_timer.stop();
  shown = false;
  call_interface(msg, "delayed_hide");
}

void LoadingScreen::on_forwarded(Message* msg) {
  if (refused_from_network(msg)) return;
  const std::string type = msg->get_type();
  call_interface(msg, type.c_str());
}

void LoadingScreen::on_set_resource_load_status_list(Message* msg) {
  if (refused_from_network(msg)) return;
  const DynamicDataStruct::Var* names_var = msg->lookup("retriever_names");
  if (names_var && names_var->type() == DynamicDataStruct::T_STRING_ARRAY) {
    const std::vector<std::string>& names = msg->get_string_array_var("retriever_names");
    auto found = std::find(names.begin(), names.end(), kHttpRetriever);
    if (found != names.end()) {
      // "retriever_list" holds positions in the name list: with the names {"a", "http retriever"}
      // the index is 1, and a list of {0, 1} means busy. A missing list means idle, while a name
      // list without this retriever leaves http_busy as it was.
      const int32_t index = static_cast<int32_t>(found - names.begin());
      const DynamicDataStruct::Var* list_var = msg->lookup("retriever_list");
      bool busy = false;
      if (list_var && list_var->type() == DynamicDataStruct::T_INT_ARRAY) {
        const std::vector<int32_t>& working = msg->get_int_array_var("retriever_list");
        busy = std::find(working.begin(), working.end(), index) != working.end();
      }
      http_busy = busy;
    }
  }
  call_interface(msg, "set_status");
}

void LoadingScreen::on_update_list_status(Message* msg) {
  if (refused_from_network(msg)) return;
  call_interface(msg, "update_status");
}

void LoadingScreen::tick() {
  CentralTimer* timer = CentralTimer::get_instance(nullptr);
  const int64_t now = timer ? timer->get_current_time() : 0;
  if (last_tick_time == 0) {
    last_tick_time = now;
    second_counter = 0;
    ten_second_counter = 0;
    return;
  }
  // One call makes at most one tick, and the time moves on by 20, not to now, so late ticks are
  // caught up. With the last tick at 1000 and now at 1070, three calls tick and leave 1060; the
  // next one waits. A difference of exactly 20 waits too.
  if (now - last_tick_time <= kTickMs) return;
  if (get_function("lua_tick")) {
    lua_State* L = get_current_state();
    // base is the function's own slot. The error handler goes in there and moves the function up,
    // so base is then the handler's index for lua_pcall and for its removal.
    const int base = lua_gettop(L);
    const bool handler = push_error_handler(L, base);
    if (lua_pcall(L, 0, 0, handler ? base : 0) != 0) report_lua_error(L);
    if (handler) lua_remove(L, base);
  }
  last_tick_time += kTickMs;
  // The test sees the value before the addition: 0 on the first tick and 49 on the 50th, where 49
  // > 48 holds, and 50 ticks of 20 ms make a second. The other counter passes at 499, its 500th
  // tick.
  if (second_counter++ > kSecondTicks) {
    tick_1s();
    second_counter = 0;
  }
  if (ten_second_counter++ > kTenSecondTicks) {
    call_interface(nullptr, "tick_10s");
    ten_second_counter = 0;
  }
}

void LoadingScreen::tick_1s() {
  ResourceManager* resources = ResourceManager::get_instance();
  auto* http =
      resources ? dynamic_cast<HTTPRetriever*>(resources->find_retriever(kHttpRetriever)) : nullptr;
  // Without the HTTP retriever the script gets neither the rate nor "tick_1s".
  if (!http) return;
  Message rate;
  // -1 stands for no HTTP work, which keeps it apart from 0, a busy retriever that received
  // nothing.
  rate.set_int_var("transfer_rate",
                   http_busy ? static_cast<int32_t>(http->get_bytes_last_second()) : -1);
  // The message is a local one; call_interface ends its lending before it goes out of scope.
  call_interface(&rate, "set_transfer_rate");
  call_interface(nullptr, "tick_1s");
}
