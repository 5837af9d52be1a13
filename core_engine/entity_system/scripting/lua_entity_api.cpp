/*
 * Gives Lua scripts their global functions for messages, entities, tracing, coroutines and named
 * locks. A binding reads its arguments off the Lua stack, turns script objects into live native
 * pointers and passes the work to a LuaEntity, its debug record or the EntityManager. Messages go
 * from script to native ownership on the way to a queue or a target. Coroutines started by corun
 * are registered with their entity before they run; grab relies on that registration to queue
 * them, and release resumes the next in line. register_lua_entity_api has to run on a state before
 * scripts can call any of this.
 */
#include "core_engine/entity_system/scripting/lua_entity_api.h"

#include <string>
#include <vector>

#include <tolua++.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/entity_system/scripting/lua_entity_debug.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/lua/tolua_number.h"

namespace {

const char* const kModule = "LuaEntity";

LuaEntity* to_self(lua_State* L, int index) {
  return to_lua_entity(L, index);
}

// luaL_error does not return, so callers use the result without a null test. The prefix names the
// script function in the error text.
LuaEntity* check_self(lua_State* L, const char* prefix) {
  LuaEntity* self = to_self(L, 1);
  if (!self) luaL_error(L, "%sinvalid 'self'", prefix);
  return self;
}

// The live Message at `index`, or null.
Message* to_message(lua_State* L, int index) {
  tolua_Error error;
  // Only full userdata passes: light userdata is a bare pointer without a type to check, so it is
  // turned away before the type test.
  if (lua_type(L, index) != LUA_TUSERDATA ||
      !script_is_live_usertype(L, index, "Message", 0, &error)) {
    return nullptr;
  }
  return static_cast<Message*>(tolua_tousertype(L, index, nullptr));
}

// Copies the table at `index` into `msg`.
void fill_from_table(lua_State* L, int index, Message* msg) {
  // luaL_ref pops the value it stores, so a copy is pushed and the caller's stack keeps its
  // height. The reference is needed only while the fields are copied.
  lua_pushvalue(L, index);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  table_to_dds_by_ref(L, msg, ref, false);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

int32_t to_instance(lua_State* L, int index) {
  // A missing or non-numeric argument means instance 0. lua_isnumber also accepts numeric text, so
  // "3" gives 3.
  return lua_isnumber(L, index) ? static_cast<int32_t>(ScriptNumber{lua_tonumber(L, index)}) : 0;
}

// new_msg and lua_msg: (self [, init]).
Message* make_message(lua_State* L, const char* prefix) {
  const int n = lua_gettop(L);
  if (n < 1 || n > 2) luaL_error(L, "%sinvalid parameters", prefix);
  LuaEntity* self = check_self(L, prefix);
  // An explicit nil counts as no initial content, so new_msg(self, nil) and new_msg(self) both
  // give an empty message.
  if (n == 1 || lua_isnil(L, 2)) return self->new_msg();
  if (lua_istable(L, 2)) {
    Message* msg = self->new_msg();
    fill_from_table(L, 2, msg);
    return msg;
  }
  if (Message* from = to_message(L, 2)) return self->new_msg(from);
  luaL_error(L, "%sinvalid message", prefix);
  // Never reached, as luaL_error jumps out; it only gives the function a return value on every
  // path.
  return nullptr;
}

int lua_new_msg(lua_State* L) {
  Message* msg = make_message(L, "lua_new_msg: ");
  // The box does not own the message: collecting it frees nothing, so the script has to send the
  // message or pass it to delete_msg.
  tolua_pushusertype(L, msg, "Message");
  script_lend_message(L, msg);
  return 1;
}

int lua_lua_msg(lua_State* L) {
  Message* msg = make_message(L, "lua_lua_msg: ");
  // Unlike new_msg, the box owns the message, and the garbage collector frees it unless ownership
  // is dropped first, as sending and deleting do.
  tolua_pushusertype_and_takeownership(L, msg, "Message");
  script_lend_message(L, msg);
  return 1;
}

int lua_delete_msg(lua_State* L) {
  LuaEntity* self = check_self(L, "lua_delete_msg: ");
  // nil and tables are accepted quietly, as there is no native message behind them to free; any
  // other value that is not a live Message raises an error.
  if (lua_isnil(L, 2) || lua_istable(L, 2)) return 0;
  Message* msg = to_message(L, 2);
  if (!msg) luaL_error(L, "lua_delete_msg: invalid 'msg'");
  if (msg->in_queue) luaL_error(L, "lua_delete_msg: a message in a queue cannot be freed");
  // Ownership goes first: a box from lua_msg would otherwise free the message a second time when
  // it is collected.
  script_drop_ownership(L, msg);
  self->delete_msg(msg);
  return 0;
}

// The message that send_message and input_message pass on: a table copied
// into a new one, a Message itself, or none.
Message* message_argument(lua_State* L, LuaEntity* self, int index, bool tables) {
  // Null stands for "no message". A value that is neither a live Message nor an accepted table
  // also ends as null, without an error.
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
  // lua_type is used because lua_isstring would also accept numbers; type and recipient must be
  // real strings.
  if (lua_type(L, 2) != LUA_TSTRING) luaL_error(L, "%sinvalid 'type'", prefix);
  if (lua_type(L, 3) != LUA_TSTRING) luaL_error(L, "%sinvalid recipient name", prefix);
  const std::string type = lua_tostring(L, 2);
  const std::string recipient = lua_tostring(L, 3);
  const int32_t instance = to_instance(L, 4);
  const std::string sender = lua_type(L, 6) == LUA_TSTRING ? lua_tostring(L, 6) : "";
  const int32_t sender_instance = to_instance(L, 7);
  // Taken after the checks that can raise an error, so a bad type or recipient leaves the script's
  // message with its owner and creates no new one.
  Message* msg = message_argument(L, self, 5, true);
  // Refused for its negative life, it is still the message system's to free.
  const bool refused = msg && msg->life < 0;
  self->send_message(type, recipient, instance, msg, sender, sender_instance);
  // The life was read before the send, and the message is touched again only if it was refused; an
  // accepted one belongs to the message system and may no longer exist.
  if (refused && !msg->in_queue) self->delete_msg(msg);
  return 0;
}

// Delivers at once, inside this call, when the recipient exists; otherwise it falls back to the
// ordinary send. If the target's input_message returns false, the message was not taken and is
// deleted here.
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
  // The sender and recipient are written into the message below, so a call without one gets an
  // empty message.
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
  // A bad self is logged instead of raised, so the calling script carries on.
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
  // The initial message is made with plain new because no entity takes part in this call. It is
  // handed to the manager, or deleted here when there is none; the script then gets -1.
  Message* init = nullptr;
  if (n == 2 && !lua_isnil(L, 2)) {
    if (lua_istable(L, 2)) {
      init = new Message;
      fill_from_table(L, 2, init);
    } else if (Message* from = to_message(L, 2)) {
      // The script's message is copied, so the script keeps its own whatever becomes of the new
      // entity.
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
  EntityManager* manager = EntityManager::get_instance();
  if (!manager) return 0;
  const int32_t instance = to_instance(L, 2);
  // An entity of the running state (the caller itself included) would close
  // or change the state under this script: it goes once the script is done.
  lua_getfield(L, LUA_REGISTRYINDEX, "__lua_active_threads");
  // Entities that share a state share one thread map, so equal map pointers mean the same state.
  const void* caller_state = lua_touserdata(L, -1);
  lua_pop(L, 1);
  // The cast gives null for a missing entity and for one that is not a Lua entity; both go
  // straight to kill_entity.
  auto* target = dynamic_cast<LuaEntity*>(manager->get_entity(name.c_str(), instance));
  if (target && caller_state && target->get_active_threads() == caller_state) {
    target->suicide();
    return 0;
  }
  manager->kill_entity(name.c_str(), instance);
  return 0;
}

// ---- tracing ----

int lua_set_debug_mode(lua_State* L) {
  LuaEntity* self = check_self(L, "lua_set_debug_mode: ");
  // Lua truth applies: a missing argument or nil turns tracing off, while the number 0 turns it
  // on.
  self->set_debug_mode(lua_toboolean(L, 2) != 0);
  return 0;
}

int lua_start_trace(lua_State* L) {
  // The trace functions take no self: the record is found from the state. Without a record, or
  // with anything but one string argument, they do nothing.
  LuaEntityDebug* record = LuaEntityDebug::find(L);
  if (record && lua_gettop(L) == 1 && lua_isstring(L, 1)) record->start_trace(lua_tostring(L, 1));
  return 0;
}

int lua_stop_trace(lua_State* L) {
  LuaEntityDebug* record = LuaEntityDebug::find(L);
  if (record && lua_gettop(L) == 1 && lua_isstring(L, 1)) record->stop_trace(lua_tostring(L, 1));
  return 0;
}

// ---- coroutines ----

bool is_main_state(lua_State* L) {
  // lua_pushthread returns 1 for the main thread only; the pushed value is popped to keep the
  // stack balanced.
  const bool main = lua_pushthread(L) == 1;
  lua_pop(L, 1);
  return main;
}

// Resumes `thread` with the `nargs` values on its stack and moves what it
// returned or yielded to L; a failure is raised in L.
int resume_into(lua_State* L, LuaEntity* self, lua_State* thread, int nargs) {
  const int status = self->resume_thread(thread, nargs);
  if (status != 0 && status != LUA_YIELD) {
    // resume_thread leaves the error text on top of the failed coroutine's stack; it is moved
    // across because lua_error raises the value on top of L.
    lua_xmove(thread, L, 1);
    return lua_error(L);
  }
  // After a return or yield the coroutine's stack holds just the values it passed out, so its
  // height is their count. Moving them all leaves it empty, which is how status_name recognises a
  // finished coroutine.
  const int results = lua_gettop(thread);
  lua_xmove(thread, L, results);
  return results;
}

int lua_corun(lua_State* L) {
  LuaEntity* self = check_self(L, "lua_corun: ");
  // Checked before anything is resumed.
  luaL_checktype(L, 2, LUA_TFUNCTION);
  const int top = lua_gettop(L);
  lua_State* thread = lua_newthread(L);
  // Kept below the results so that the collector leaves it alone.
  lua_insert(L, 2);
  // Registration comes before the first resume because the function may call grab straight away,
  // which refuses unregistered coroutines.
  self->add_thread(thread);
  // For corun(self, f, a, b) top is 4. After the insert the stack is self, thread, f, a, b; the
  // upper 3 values move over and f is resumed with 2 arguments.
  lua_xmove(L, thread, top - 1);
  return resume_into(L, self, thread, top - 2);
}

const char* status_name(lua_State* thread) {
  switch (lua_status(thread)) {
    case 0: {
      lua_Debug ar;
      // Status 0 covers several cases. An active call level means it is running; without one, a
      // function still waiting on the stack means not started, and an empty stack means finished.
      if (lua_getstack(thread, 0, &ar) > 0) return "running";
      return lua_gettop(thread) == 0 ? "dead" : "suspended";
    }
    case LUA_YIELD:
      return "yield";
    case LUA_ERRRUN:
      return "run error";
    case LUA_ERRMEM:
      return "memory error";
    case LUA_ERRERR:
      return "error in error!";
    default:
      return "unknown";
  }
}

int lua_costatus(lua_State* L) {
  lua_newtable(L);
  const int result = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "_threads");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      // Only the value is popped, as lua_next needs the key to go on. The key is copied below
      // because lua_rawset consumes the one it is given.
      lua_pop(L, 1);
      if (lua_isthread(L, -1)) {
        lua_pushvalue(L, -1);
        lua_pushstring(L, status_name(lua_tothread(L, -1)));
        lua_rawset(L, result);
      }
    }
  }
  lua_settop(L, result);
  return 1;
}

int lua_cogetref(lua_State* L) {
  if (is_main_state(L)) return 0;
  lua_pushthread(L);
  // The registry reference keeps the waiting coroutine reachable and gives scripts a number to
  // hand to coresume, which frees it. The main state gets no value, since it cannot be resumed.
  lua_pushnumber(L, luaL_ref(L, LUA_REGISTRYINDEX));
  return 1;
}

int lua_coresume(lua_State* L) {
  LuaEntity* self = check_self(L, "lua_coresume: ");
  const int top = lua_gettop(L);
  const int ref = lua_isnumber(L, 2) ? static_cast<int>(lua_tonumber(L, 2)) : LUA_NOREF;
  lua_State* thread = nullptr;
  // Valid references are positive, so a missing or non-numeric argument, turned into LUA_NOREF,
  // ends in the error below.
  if (ref > 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    thread = lua_tothread(L, -1);
    // Only a reference that still holds a coroutine is ours to free: a used
    // one may name another value by now.
    if (thread) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  } else {
    lua_pushnil(L);
  }
  if (!thread) luaL_error(L, "invalid coroutine reference");
  if (lua_status(thread) != LUA_YIELD) luaL_error(L, "can't resume a non-yielded thread");
  lua_insert(L, 3);
  // Clears what the last yield left behind, so the arguments moved over are the only results that
  // yield gives. For coresume(self, ref, a, b) top is 4 and 2 values move.
  lua_settop(thread, 0);
  const int nargs = top > 2 ? top - 2 : 0;
  lua_xmove(L, thread, nargs);
  return resume_into(L, self, thread, nargs);
}

// ---- named locks ----

void log_lock_error(const char* prefix, const char* text) {
  log_message(std::string(log_color_codes[Logger::LIGHT_RED]) + prefix +
                  log_color_codes[Logger::WHITE] + text,
              kModule, Logger::INFO, "lua_entity_api.cpp", __LINE__);
}

// Self and the lock name of grab and release; false, logged, when missing.
bool lock_arguments(lua_State* L, const char* prefix, LuaEntity*& self, std::string& name) {
  self = to_self(L, 1);
  if (!self) {
    log_lock_error(prefix, "invalid 'self'");
    return false;
  }
  if (lua_type(L, 2) != LUA_TSTRING) {
    log_lock_error(prefix, "invalid lock name");
    return false;
  }
  name = lua_tostring(L, 2);
  return true;
}

int lua_grab(lua_State* L) {
  // Waiting means yielding, which the main state cannot do.
  if (is_main_state(L)) luaL_error(L, "Can't grab lua mutex from main lua thread");
  LuaEntity* self = nullptr;
  std::string name;
  if (!lock_arguments(L, "lua_grab: ", self, name)) return 0;
  // Only registered coroutines stay reachable while they wait: a plain one
  // could be collected with its place in the queue.
  const LuaEntity::ThreadMap* active = self->get_active_threads();
  if (!active || !active->contains(L)) {
    luaL_error(L, "lua_grab: the coroutine is not registered");
  }
  lua_getfield(L, LUA_REGISTRYINDEX, "_threads");
  if (lua_istable(L, -1)) {
    // Stores _threads[L][self] = L: the entry of a coroutine is itself a table, here marked with
    // the entity whose lock it asks for.
    lua_pushthread(L);
    lua_gettable(L, -2);
    lua_pushvalue(L, 1);
    lua_pushthread(L);
    // Not indexed raw: an unregistered coroutine raises Lua's own error.
    lua_settable(L, -3);
  }
  lua_settop(L, 2);
  std::vector<lua_State*>& queue = self->get_locks()[name];
  queue.push_back(L);
  lua_pushnumber(L, static_cast<lua_Number>(queue.size()));
  // The pushed number is the place in the queue. With A holding, B gets 2 and yields. If A grabs
  // again while alone, the queue is A, A and it returns 2 at once, so it needs two releases.
  if (queue.size() == 1 || queue.front() == L) return 1;
  return lua_yield(L, 1);
}

int lua_release(lua_State* L) {
  LuaEntity* self = nullptr;
  std::string name;
  if (!lock_arguments(L, "lua_release: ", self, name)) return 0;
  LuaEntity::LockTable& locks = self->get_locks();
  auto lock = locks.find(name);
  if (lock == locks.end()) return 0;
  std::vector<lua_State*>& queue = lock->second;
  if (!queue.empty()) queue.erase(queue.begin());
  // Counted before the resume, which can change the queue. From A, B, C the front leaves and 2
  // remain: B's grab returns 2, and so does this release.
  const size_t remaining = queue.size();
  lua_State* next = queue.empty() ? nullptr : queue.front();
  const LuaEntity::ThreadMap* active = self->get_active_threads();
  // A waiter that is running now (it called release itself further out)
  // cannot be resumed: it goes on holding the lock when it gets back.
  if (next && next != L && active && active->contains(next) && lua_status(next) == LUA_YIELD) {
    // Drops the place number that grab yielded, so the count pushed next is the only value the
    // waiting grab returns.
    lua_settop(next, 0);
    lua_pushnumber(next, static_cast<lua_Number>(remaining));
    // The waiter runs right here until it yields or ends, and only then does release return. Its
    // failure is logged, not raised in the script that released the lock.
    self->log_thread_failure(next, self->resume_thread(next, 1));
  }
  // The resumed coroutine may have changed the table.
  lock = locks.find(name);
  // An empty queue is removed so that get_lock_list shows only locks that are held.
  if (lock != locks.end() && lock->second.empty()) locks.erase(lock);
  lua_pushnumber(L, static_cast<lua_Number>(remaining));
  return 1;
}

// ---- listings ----

// One "source (line)" entry per active call level of `thread`, innermost
// first.
void push_stack_list(lua_State* L, lua_State* thread) {
  lua_newtable(L);
  lua_Debug ar;
  for (int level = 0; lua_getstack(thread, level, &ar) != 0; ++level) {
    lua_getinfo(thread, "Sl", &ar);
    // Level 0 becomes list index 1. A C function has no current line and shows as "=[C] (-1)".
    lua_pushfstring(L, "%s (%d)", ar.source ? ar.source : "", ar.currentline);
    lua_rawseti(L, -2, level + 1);
  }
}

int lua_get_thread_list(lua_State* L) {
  lua_newtable(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "__lua_active_threads");
  const auto* threads = static_cast<const LuaEntity::ThreadMap*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!threads) return 1;
  for (const auto& [thread, owner] : *threads) {
    // The key is the bare address, so the list does not keep the coroutine from being collected.
    lua_pushlightuserdata(L, thread);
    lua_newtable(L);
    lua_pushstring(L, owner->get_info().to_string().c_str());
    lua_setfield(L, -2, "owner");
    push_stack_list(L, thread);
    lua_setfield(L, -2, "stack");
    lua_rawset(L, -3);
  }
  return 1;
}

int lua_get_lock_list(lua_State* L) {
  LuaEntity* self = check_self(L, "lua_get_lock_list: ");
  const LuaEntity::ThreadMap* active = self->get_active_threads();
  lua_newtable(L);
  for (const auto& [name, queue] : self->get_locks()) {
    lua_newtable(L);
    int index = 1;
    for (lua_State* thread : queue) {
      // A coroutine that has left the map may be collected already.
      if (active && active->contains(thread)) {
        push_stack_list(L, thread);
      } else {
        // An empty table holds the place, so the indexes still match the queue order, with the
        // holder at 1.
        lua_newtable(L);
      }
      lua_rawseti(L, -2, index++);
    }
    lua_setfield(L, -2, name.c_str());
  }
  return 1;
}

}  // namespace

LuaEntity* to_lua_entity(lua_State* L, int index) {
  tolua_Error error;
  // Null covers values of other types, light userdata and objects that are no longer live; the
  // bindings here depend on this to reject a stale self.
  if (lua_type(L, index) != LUA_TUSERDATA ||
      !script_is_live_usertype(L, index, "LuaEntity", 0, &error)) {
    return nullptr;
  }
  return static_cast<LuaEntity*>(tolua_tousertype(L, index, nullptr));
}

void register_lua_entity_api(lua_State* L) {
  // Order matters to scripts that list the globals.
  const luaL_Reg functions[] = {
      {"set_debug_mode", lua_set_debug_mode},
      {"start_trace", lua_start_trace},
      {"stop_trace", lua_stop_trace},
      {"new_msg", lua_new_msg},
      {"delete_msg", lua_delete_msg},
      {"lua_msg", lua_lua_msg},
      {"send_message", lua_send_message},
      {"input_message", lua_input_message},
      {"suicide", lua_suicide},
      {"grab", lua_grab},
      {"release", lua_release},
      {"corun", lua_corun},
      {"costatus", lua_costatus},
      {"cogetref", lua_cogetref},
      {"coresume", lua_coresume},
      {"initialize_entity", lua_initialize_entity},
      {"destroy_entity", lua_destroy_entity},
      {"get_thread_list", lua_get_thread_list},
      {"get_lock_list", lua_get_lock_list},
  };
  // lua_register sets a global and replaces whatever had that name in the state.
  for (const luaL_Reg& f : functions) lua_register(L, f.name, f.func);
}
