/*
 * Gives scripts their entry points into messages and entities, checking each risky request before
 * passing it to the native member. The bindings call these free functions; those that can refuse
 * take the lua_State and raise a Lua error, which does not return, so the checks come before any
 * change. Messages handed to scripts go through script_lend_message, which ties them to the
 * process-wide release hook. The deleting functions undo a script's claims on a message before its
 * memory goes.
 */
#include "core_engine/entity_system/scripting/entity_script_api.h"

#include <mutex>
#include <string>

#include <tolua++.h>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

void release_message(Message* msg) {
  script_object_destroyed(msg);
}

int refuse_origin_assignment(lua_State* L) {
  return luaL_error(L, "is_from_network is read-only");
}

}  // namespace

void install_message_release_hook() {
  static std::once_flag installed;
  std::call_once(installed, [] { Message::set_script_release_hook(&release_message); });
}

void guard_message_origin(lua_State* L) {
  luaL_getmetatable(L, "Message");
  if (lua_istable(L, -1)) {
    // tolua++ calls the C function a class's ".set" table holds for the key.
    lua_pushstring(L, ".set");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, ".set");
      lua_pushvalue(L, -2);
      // The stack is metatable, new table, key, new table, so -4 is the metatable; the store pops
      // the last two and leaves the new table on top, as when one was found.
      lua_rawset(L, -4);
    }
    lua_pushcfunction(L, refuse_origin_assignment);
    lua_setfield(L, -2, "is_from_network");
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void script_lend_message(lua_State* L, Message* msg) {
  if (!msg) return;
  install_message_release_hook();
  script_watch_object(L, msg, "Message");
  // LuaEntity reads this flag before a handler call: a message already watched is not lent a
  // second time, nor released when that call ends.
  msg->set_script_watched(true);
}

void set_sender(Message* self, const std::string& name, int32_t instance) {
  self->set_sender(name.c_str(), instance);
}

void set_recipient(Message* self, const std::string& name, int32_t instance) {
  self->set_recipient(name.c_str(), instance);
}

namespace {
// Without a manager no entity counts as registered, so the guarded calls go through.
bool is_registered(const Entity* entity) {
  EntityManager* manager = EntityManager::get_instance();
  return manager && manager->is_registered(entity);
}

void refuse_if_registered(lua_State* L, const Entity* self) {
  if (is_registered(self)) luaL_error(L, "not allowed on a registered entity");
}
}  // namespace

void set_info(Entity* self, const char* name, int32_t instance, lua_State* L) {
  // Setting the address it already has is allowed: a registered entity at ("door", 3) accepts
  // ("door", 3), but ("door", 4) raises the error.
  if (is_registered(self) && self->get_info() != EntityInfo(name, instance)) {
    luaL_error(L, "not allowed on a registered entity");
  }
  self->set_info(name, instance);
}

void inner_creation_notify(Entity* self, Message& init_msg, lua_State* L) {
  refuse_if_registered(L, self);
  self->inner_creation_notify(&init_msg);
}

void creation_notify(Entity* self, Message& init_msg, lua_State* L) {
  refuse_if_registered(L, self);
  self->creation_notify(&init_msg);
}

void inner_deletion_notify(Entity* self, lua_State* L) {
  refuse_if_registered(L, self);
  self->inner_deletion_notify();
}

void deletion_notify(Entity* self, lua_State* L) {
  refuse_if_registered(L, self);
  self->deletion_notify();
}

Message* new_msg(const Entity* self, const Message* message_template, lua_State* L) {
  Message* msg = const_cast<Entity*>(self)->new_msg(message_template);
  script_lend_message(L, msg);
  return msg;
}

void delete_msg(const Entity* self, Message& msg, lua_State* L) {
  if (msg.in_queue) luaL_error(L, "a message in a queue cannot be freed");
  script_drop_ownership(L, &msg);
  const_cast<Entity*>(self)->delete_msg(&msg);
}

void print_message(const Message* msg, const std::string& prefix) {
  Entity::print_message(msg, prefix);
}

// The folder comes back unchanged whatever happened: a script that fails to load is only logged.
std::string run_scripts_in_directory(LuaEntity* self, const std::string& folder) {
  self->run_scripts_in_directory(folder.c_str());
  return folder;
}

void lua_info(LuaEntity* self, const char* message, const char* context, const char* module) {
  self->lua_info(message, context, module);
}

void lua_warn(LuaEntity* self, const char* message, const char* context, const char* module) {
  self->lua_warn(message, context, module);
}

void lua_err(LuaEntity* self, const char* message, const char* context, const char* module) {
  self->lua_err(message, context, module);
}

const char* get_class_name(const LuaEntity* self) {
  return self->get_class_name();
}

void set_class_name(LuaEntity* self, const char* name, lua_State* L) {
  // Checked as it would be stored.
  const std::string kept = std::string(name ? name : "").substr(0, LuaEntity::kMaxClassNameLength);
  // Since the shortened name is tested, an overlong one passes when its first kMaxClassNameLength
  // characters name LuaEntity or a class derived from it. The 2 in the error is the Lua argument
  // position, self being 1.
  if (!LuaEntity::is_entity_class(L, kept.c_str())) {
    tolua_Error error{2, 0, "Lua entity class name"};
    tolua_error(L, "#ferror in function 'set_class_name'.", &error);
  }
  self->set_class_name(kept.c_str());
}

void script_delete(lua_State* L, Message* msg) {
  if (!msg) return;
  if (msg->in_queue) luaL_error(L, "a message in a queue cannot be freed");
  script_drop_ownership(L, msg);
  script_forget_allocation(L, msg);
  // Index 1 is the script's own argument, the box being deleted.
  script_clear_box(L, 1, msg);
  script_release_members(L, msg);
  // The dispatcher compares this slot with its message once the handler returns; null keeps it
  // from touching freed memory.
  if (msg->dispatch_watch) {
    *msg->dispatch_watch = nullptr;
    msg->dispatch_watch = nullptr;
  }
  Message::destroy(msg);
}
