#include "core_engine/entity_system/scripting/lua_entity_api.h"

#include <string>

#include <tolua++.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/lua/tolua_number.h"

namespace {

const char* const kModule = "LuaEntity";

// The entity object at `index`, or null when it is missing or gone.
LuaEntity* to_self(lua_State* L, int index) {
  tolua_Error error;
  if (lua_type(L, index) != LUA_TUSERDATA ||
      !script_is_live_usertype(L, index, "LuaEntity", 0, &error)) {
    return nullptr;
  }
  return static_cast<LuaEntity*>(tolua_tousertype(L, index, nullptr));
}

LuaEntity* check_self(lua_State* L, const char* prefix) {
  LuaEntity* self = to_self(L, 1);
  if (!self) luaL_error(L, "%sinvalid 'self'", prefix);
  return self;
}

// The live Message at `index`, or null.
Message* to_message(lua_State* L, int index) {
  tolua_Error error;
  if (lua_type(L, index) != LUA_TUSERDATA ||
      !script_is_live_usertype(L, index, "Message", 0, &error)) {
    return nullptr;
  }
  return static_cast<Message*>(tolua_tousertype(L, index, nullptr));
}

// Copies the table at `index` into `msg`.
void fill_from_table(lua_State* L, int index, Message* msg) {
  lua_pushvalue(L, index);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  table_to_dds_by_ref(L, msg, ref, false);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

int32_t to_instance(lua_State* L, int index) {
  return lua_isnumber(L, index) ? static_cast<int32_t>(ScriptNumber{lua_tonumber(L, index)}) : 0;
}

// new_msg and lua_msg: (self [, init]).
Message* make_message(lua_State* L, const char* prefix) {
  const int n = lua_gettop(L);
  if (n < 1 || n > 2) luaL_error(L, "%sinvalid parameters", prefix);
  LuaEntity* self = check_self(L, prefix);
  if (n == 1 || lua_isnil(L, 2)) return self->new_msg();
  if (lua_istable(L, 2)) {
    Message* msg = self->new_msg();
    fill_from_table(L, 2, msg);
    return msg;
  }
  if (Message* from = to_message(L, 2)) return self->new_msg(from);
  luaL_error(L, "%sinvalid message", prefix);
  return nullptr;
}

int lua_new_msg(lua_State* L) {
  Message* msg = make_message(L, "lua_new_msg: ");
  tolua_pushusertype(L, msg, "Message");
  script_lend_message(L, msg);
  return 1;
}

int lua_lua_msg(lua_State* L) {
  Message* msg = make_message(L, "lua_lua_msg: ");
  tolua_pushusertype_and_takeownership(L, msg, "Message");
  script_lend_message(L, msg);
  return 1;
}

int lua_delete_msg(lua_State* L) {
  LuaEntity* self = check_self(L, "lua_delete_msg: ");
  if (lua_isnil(L, 2) || lua_istable(L, 2)) return 0;
  Message* msg = to_message(L, 2);
  if (!msg) luaL_error(L, "lua_delete_msg: invalid 'msg'");
  if (msg->in_queue) luaL_error(L, "lua_delete_msg: a message in a queue cannot be freed");
  script_drop_ownership(L, msg);
  self->delete_msg(msg);
  return 0;
}

// The message that send_message and input_message pass on: a table copied
// into a new one, a Message itself, or none.
Message* message_argument(lua_State* L, LuaEntity* self, int index, bool tables) {
  if (lua_isnoneornil(L, index)) return nullptr;
  if (tables && lua_istable(L, index)) {
    Message* msg = self->new_msg();
    fill_from_table(L, index, msg);
    return msg;
  }
  Message* msg = to_message(L, index);
  // The message system owns it from now on: Lua lets go, and the script's
  // boxes empty as it is sent.
  if (msg) {
    script_drop_ownership(L, msg);
    script_lend_message(L, msg);
  }
  return msg;
}

int lua_send_message(lua_State* L) {
  const char* const prefix = "lua_send_message: ";
  LuaEntity* self = check_self(L, prefix);
  if (lua_type(L, 2) != LUA_TSTRING) luaL_error(L, "%sinvalid 'type'", prefix);
  if (lua_type(L, 3) != LUA_TSTRING) luaL_error(L, "%sinvalid recipient name", prefix);
  const std::string type = lua_tostring(L, 2);
  const std::string recipient = lua_tostring(L, 3);
  const int32_t instance = to_instance(L, 4);
  const std::string sender = lua_type(L, 6) == LUA_TSTRING ? lua_tostring(L, 6) : "";
  const int32_t sender_instance = to_instance(L, 7);
  Message* msg = message_argument(L, self, 5, true);
  self->send_message(type, recipient, instance, msg, sender, sender_instance);
  return 0;
}

int lua_input_message(lua_State* L) {
  LuaEntity* self = to_self(L, 1);
  if (!self) luaL_error(L, "invalid 'self'");
  if (lua_type(L, 2) != LUA_TSTRING) luaL_error(L, "invalid 'type'");
  if (lua_type(L, 3) != LUA_TSTRING) luaL_error(L, "invalid recipient name");
  const std::string type = lua_tostring(L, 2);
  const std::string recipient = lua_tostring(L, 3);
  const int32_t instance = to_instance(L, 4);
  const bool has_sender = lua_type(L, 6) == LUA_TSTRING;
  const std::string sender = has_sender ? lua_tostring(L, 6) : "";
  const int32_t sender_instance = to_instance(L, 7);
  Message* msg = message_argument(L, self, 5, false);
  EntityManager* manager = EntityManager::get_instance();
  Entity* target = manager ? manager->get_entity(recipient.c_str(), instance) : nullptr;
  if (!target) {
    self->send_message(type, recipient, instance, msg, sender, sender_instance);
    return 0;
  }
  if (!msg) msg = self->new_msg();
  // Delivered here and now: the script no longer holds it.
  msg->release_script_watch();
  if (has_sender) {
    msg->set_sender(sender.c_str(), sender_instance);
  } else {
    msg->sender = self->get_info();
  }
  msg->set_recipient(recipient.c_str(), instance);
  // Freed through the entity: a message some dispatcher holds is released
  // from it first.
  if (!target->input_message(type.c_str(), msg)) self->delete_msg(msg);
  return 0;
}

int lua_suicide(lua_State* L) {
  LuaEntity* self = to_self(L, 1);
  if (!self) {
    log_message(std::string(log_color_codes[Logger::LIGHT_RED]) +
                    "lua_suicide: " + log_color_codes[Logger::WHITE] + "invalid 'self'",
                kModule, Logger::INFO, "lua_entity_api.cpp", __LINE__);
    return 0;
  }
  self->suicide();
  return 0;
}

int lua_initialize_entity(lua_State* L) {
  const char* const prefix = "lua_initialize_entity: ";
  const int n = lua_gettop(L);
  if (n < 1 || n > 2 || lua_type(L, 1) != LUA_TSTRING) {
    luaL_error(L, "%sinvalid parameters", prefix);
  }
  const std::string name = lua_tostring(L, 1);
  Message* init = nullptr;
  if (n == 2 && !lua_isnil(L, 2)) {
    if (lua_istable(L, 2)) {
      init = new Message;
      fill_from_table(L, 2, init);
    } else if (Message* from = to_message(L, 2)) {
      init = new Message(*from);
    } else {
      luaL_error(L, "%sinvalid message", prefix);
    }
  }
  EntityManager* manager = EntityManager::get_instance();
  int32_t instance = -1;
  if (manager) {
    instance = manager->initialize_entity(name.c_str(), -1, init);
  } else {
    delete init;
  }
  lua_pushnumber(L, instance);
  return 1;
}

int lua_destroy_entity(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  const std::string name = lua_tostring(L, 1);
  if (EntityManager* manager = EntityManager::get_instance()) {
    manager->kill_entity(name.c_str(), to_instance(L, 2));
  }
  return 0;
}

}  // namespace

void register_lua_entity_api(lua_State* L) {
  // Order matters to scripts that list the globals; the tracing and
  // coroutine entries join at their places.
  const luaL_Reg functions[] = {
      {"new_msg", lua_new_msg},
      {"delete_msg", lua_delete_msg},
      {"lua_msg", lua_lua_msg},
      {"send_message", lua_send_message},
      {"input_message", lua_input_message},
      {"suicide", lua_suicide},
      {"initialize_entity", lua_initialize_entity},
      {"destroy_entity", lua_destroy_entity},
  };
  for (const luaL_Reg& f : functions) lua_register(L, f.name, f.func);
}
