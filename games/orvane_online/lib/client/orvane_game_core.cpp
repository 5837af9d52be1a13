#include "games/orvane_online/lib/client/orvane_game_core.h"

#include "core_engine/application_system/lua/console.h"
#include "core_engine/application_system/lua/console_view.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "game_engine/objects/bindings/character_doll_package.h"
#include "game_engine/objects/bindings/objects_package.h"
#include "games/orvane_online/lib/client/scripting/client_lua_functions.h"

namespace {

int32_t int_or_zero(const DynamicDataStruct& record, const char* key) {
  return record.is_var(key) && record.get_var_type(key) == DynamicDataStruct::T_INT
             ? record.get_int_var(key)
             : 0;
}

// The game's packages, in their order; the client's Lua functions last.
const LuaOpener kBindings[] = {
    {"tolua_character_doll_open", [](lua_State* L) { tolua_character_doll_open(L); }},
    // The object body package opens here.
    {"tolua_objects_open", [](lua_State* L) { tolua_objects_open(L); }},
    // The game, common, equipment and common helper packages open here.
    {"register_client_lua_functions", &register_client_lua_functions},
};

}  // namespace

OrvaneGameCore::OrvaneGameCore() {
  set_class_name(kClassName);
}

OrvaneGameCore::~OrvaneGameCore() {
  console_connection.disconnect();
}

std::unique_ptr<Entity> OrvaneGameCore::create() {
  return std::make_unique<OrvaneGameCore>();
}

void OrvaneGameCore::on_start_game_data(DynamicDataStruct* record) {
  if (!record) return;
  player_privilege_level = int_or_zero(*record, "privileges");
  if (lua_State* L = get_current_state()) {
    lua_pushinteger(L, int_or_zero(*record, "max_characters"));
    lua_setglobal(L, "player_max_characters");
  }
  EntityManager* manager = EntityManager::get_instance();
  auto* console = manager ? dynamic_cast<Console*>(manager->get_entity("console", 0)) : nullptr;
  if (ConsoleView* view = console ? console->get_view() : nullptr) {
    console_connection.disconnect();
    console_connection = view->toggle_permission_signal.connect(
        sigc::mem_fun(*this, &OrvaneGameCore::may_use_console));
  }
}

void OrvaneGameCore::register_lua_bindings(lua_State* L) {
  LuaOpener::run_all(L, kBindings);
  // The type is declared with the game's physics package; nil until then.
  push_known_usertype(L, &physics_config, "PhysicsConfig");
  lua_setglobal(L, "physics_config");
  lua_pushboolean(L, 1);
  lua_setglobal(L, "GAME");
}

void OrvaneGameCore::on_lua_ready() {
  // The game's XML GUI tags, each registered here with its widget class.
}

void OrvaneGameCore::on_deinitialize() {}
