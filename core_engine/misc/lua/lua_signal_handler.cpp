/*
 * Connects Lua functions to sigc signals and runs them on each emission. A script's connect_signal
 * call packs the handler into a lua_handler; connect then picks the slot by the signal's type name
 * and binds the registering state and the record to it. register_connection files the result in
 * the state's connection table. On emission the slot goes through push_call, which stacks
 * function, optional text and extra argument, and a protected call keeps script errors from
 * unwinding through the signal.
 */
#include "core_engine/misc/lua/lua_signal_handler.h"

#include <algorithm>
#include <utility>

#include <tolua++.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/timers/tev_accumulator.h"

namespace {

const char* const SOURCE = "core_engine/misc/lua_signal_handler";
const char* const MODULE = "LuaSignalHandler";
const char* const GAMEPLAY_MODULE = "LuaSignalHandlerGameplay";
const char* const CONNECTION_TYPE = "lua_connection";

using TimerSignal = sigc::signal0<void, tev_accumulator>;
using BoolSignal = sigc::signal0<bool>;
using BoolStringSignal = sigc::signal1<bool, std::string>;
using VoidSignal = sigc::signal0<void>;

void log_error(const std::string& message, const char* module, int line) {
  log_message(message, module, Logger::ERROR_SEVERE, SOURCE, line);
}

// The object pointer of a tolua++ box at `index`, or null for anything else.
void* tolua_object(lua_State* L, int index) {
  // A box is full userdata holding an object pointer; the size test keeps the read of that pointer
  // inside the block.
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*)) return nullptr;
  if (!lua_getmetatable(L, index)) return nullptr;
  // tolua++ keeps each type's metatable in the registry as a key whose value is the type name, so
  // a string here marks the userdata as one of its own. The lookup replaces the metatable on the
  // stack, which leaves one value to pop.
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool is_box = lua_isstring(L, -1);
  lua_pop(L, 1);
  return is_box ? *static_cast<void**>(lua_touserdata(L, index)) : nullptr;
}

// The lua_connection at `index`, or null.
lua_connection* connection_at(lua_State* L, int index) {
  if (lua_isnil(L, index) || !script_is_usertype_at(L, index, CONNECTION_TYPE)) return nullptr;
  return static_cast<lua_connection*>(tolua_tousertype(L, index, nullptr));
}

// What disconnect_signal does to one connection.
void cut(lua_connection* connection) {
  connection->release_signal();
  connection->disconnect();
}

int connect_signal(lua_State* C) {
  auto* self = static_cast<LuaSignalHandler*>(lua_touserdata(C, lua_upvalueindex(1)));
  // C is the calling thread, perhaps a coroutine, and L the one register_lua_functions ran in.
  // Slots keep L, because a coroutine may be collected before the signal fires, while L is held by
  // this closure's upvalue.
  lua_State* L = lua_tothread(C, lua_upvalueindex(2));
  const int arguments = lua_gettop(C);

  lua_handler record;
  record.L = L;
  const int handler_type = lua_type(C, 2);
  if (handler_type == LUA_TSTRING) {
    // Only the name is kept: push_handler looks the global up at every call, so redefining the
    // function later changes what this connection runs.
    record.name = lua_tostring(C, 2);
  } else if (handler_type != LUA_TFUNCTION) {
    log_error("Invalid parameter in lua signal handler connector", MODULE, 77);
  }

  std::string type_name = tolua_typename(C, 1);
  lua_pop(C, 1);
  // connect compares whole strings, so "sigc::signal0<void, tev_accumulator>" has to become
  // "sigc::signal0<void,tev_accumulator>" to match.
  type_name.erase(std::remove(type_name.begin(), type_name.end(), ' '), type_name.end());

  void* signal = tolua_object(C, 1);
  if (!signal) {
    const LuaCallLocation where = get_lua_call_location(C, 0);
    lua_pushfstring(C, "%s: %d", where.source.c_str(), where.line);
    lua_pushliteral(C, ": signal is nil");
    lua_concat(C, 2);
    return lua_error(C);
  }

  if (handler_type == LUA_TFUNCTION) {
    // luaL_ref pops what it stores, so a copy is pushed. The arguments stay as they were, and with
    // three of them the extra argument is on top for the next luaL_ref.
    lua_pushvalue(C, 2);
    record.function_ref = luaL_ref(C, LUA_REGISTRYINDEX);
  }
  if (arguments > 2) record.argument_ref = luaL_ref(C, LUA_REGISTRYINDEX);

  // Every sigc signal type starts with its signal_base.
  const int pushed = self->connect(L, static_cast<sigc::signal_base*>(signal), type_name, record);
  // connect leaves its result on L, but Lua takes return values from the calling thread's stack,
  // so a coroutine's result has to be moved over.
  if (C != L) lua_xmove(L, C, pushed);
  return pushed;
}

int disconnect_signal(lua_State* C) {
  if (lua_connection* connection = connection_at(C, 1)) cut(connection);
  return 0;
}

int collect_state_connections(lua_State* C) {
  LuaSignalHandler::collect_connections(C);
  return 0;
}

}  // namespace

LuaSignalHandler::~LuaSignalHandler() = default;

void LuaSignalHandler::register_lua_functions(lua_State* L) {
  lua_newtable(L);
  lua_setglobal(L, LUA_CONNECTIONS_TABLE);

  lua_pushlightuserdata(L, this);
  lua_pushthread(L);
  lua_pushcclosure(L, connect_signal, 2);
  lua_setglobal(L, "connect_signal");

  lua_pushlightuserdata(L, this);
  lua_pushthread(L);
  lua_pushcclosure(L, disconnect_signal, 2);
  lua_setglobal(L, "disconnect_signal");

  lua_pushlightuserdata(L, this);
  lua_pushcclosure(L, collect_state_connections, 1);
  lua_setglobal(L, "ENG3D_collect_connections");
}

// The name is the only evidence of the signal's real type, so each name must stay paired with the
// cast in its branch. sigc::bind adds L and a copy of the record after the emission's own
// arguments, which is why call_bool_string takes its text first.
int LuaSignalHandler::connect(lua_State* L, sigc::signal_base* signal, const std::string& type_name,
                              const lua_handler& handler) {
  std::unique_ptr<sigc::connection> connection;
  if (type_name == "sigc::signal0<void,tev_accumulator>") {
    connection = std::make_unique<sigc::connection>(static_cast<TimerSignal*>(signal)->connect(
        sigc::bind(sigc::mem_fun(*this, &LuaSignalHandler::call_void), L, handler)));
  } else if (type_name == "sigc::signal0<bool>") {
    connection = std::make_unique<sigc::connection>(static_cast<BoolSignal*>(signal)->connect(
        sigc::bind(sigc::mem_fun(*this, &LuaSignalHandler::call_bool), L, handler)));
  } else if (type_name == "sigc::signal1<bool,string>") {
    connection = std::make_unique<sigc::connection>(static_cast<BoolStringSignal*>(signal)->connect(
        sigc::bind(sigc::mem_fun(*this, &LuaSignalHandler::call_bool_string), L, handler)));
  } else if (type_name == "sigc::signal0<void>") {
    connection = std::make_unique<sigc::connection>(static_cast<VoidSignal*>(signal)->connect(
        sigc::bind(sigc::mem_fun(*this, &LuaSignalHandler::call_void), L, handler)));
  } else {
    log_error("Unknown signal type: " + type_name, MODULE, 202);
    lua_pushnil(L);
    return 1;
  }
  return register_connection(L, signal, std::move(connection));
}

bool LuaSignalHandler::push_handler(lua_State* L, const lua_handler& handler) {
  if (lua_handler::is_held(handler.function_ref)) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler.function_ref);
    return true;
  }
  lua_getglobal(L, handler.name.c_str());
  if (!lua_isnil(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

int LuaSignalHandler::register_connection(lua_State* L, sigc::signal_base* signal,
                                          std::unique_ptr<sigc::connection> connection) {
  auto entry = std::make_unique<lua_connection>(L, signal, std::move(connection));
  // Without the package's collector Lua could never free the object.
  luaL_getmetatable(L, CONNECTION_TYPE);
  const bool registered = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!registered) {
    log_error("lua_connection is not a registered type in this state: connection dropped", MODULE,
              __LINE__);
    lua_pushnil(L);
    return 1;
  }
  lua_getglobal(L, LUA_CONNECTIONS_TABLE);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, LUA_CONNECTIONS_TABLE);
  }
  // The key is the address of the heap-allocated sigc::connection, so it differs between live
  // entries. It is read before release() gives the entry up.
  void* key = entry->connection.get();
  entry->listed = true;
  lua_pushlightuserdata(L, key);
  tolua_pushusertype(L, entry.release(), CONNECTION_TYPE);
  // From here on Lua's collector is in charge of the lua_connection, and the table entry keeps it
  // reachable.
  tolua_register_gc(L, lua_gettop(L));
  lua_rawset(L, -3);
  // lua_rawset consumed the userdata, so it is fetched again by its key, and the table below it is
  // removed to leave one value to return.
  lua_pushlightuserdata(L, key);
  lua_rawget(L, -2);
  lua_remove(L, -2);
  return 1;
}

void LuaSignalHandler::collect_connections(lua_State* L) {
  lua_getglobal(L, LUA_CONNECTIONS_TABLE);
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      if (lua_connection* connection = connection_at(L, -1)) cut(connection);
      // Only the value is popped; lua_next needs the key to find the following entry.
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

bool LuaSignalHandler::has_global(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  if (!lua_isnil(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

namespace {

// Pushes the handler and its extra argument; false (logged) when the
// handler is a name without a global.
bool push_call(lua_State* L, const lua_handler& handler, const std::string* text,
               const char* module, int line) {
  lua_checkstack(L, 4);
  if (!LuaSignalHandler::push_handler(L, handler)) {
    log_error("Handler " + handler.name + " not found in lua state!", module, line);
    return false;
  }
  if (text) lua_pushlstring(L, text->data(), text->size());
  // This slot is filled even without an extra argument, so the argument count depends on the text
  // alone: 1 without it, 2 with it, as the lua_pcall calls expect.
  if (lua_handler::is_held(handler.argument_ref)) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler.argument_ref);
  } else {
    lua_pushnil(L);
  }
  return true;
}

bool call_for_bool(lua_State* L, const lua_handler& handler, const std::string* text, int line) {
  // A handler that is not found answers false, the same as one that raises an error.
  if (!push_call(L, handler, text, MODULE, line)) return false;
  if (lua_pcall(L, text ? 2 : 1, 1, 0) != 0) {
    report_lua_error(L);
    return false;
  }
  // A boolean counts as itself, nil as false and any other value as true, so a handler that
  // returns 0 answers true.
  const bool result =
      lua_type(L, -1) == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : !lua_isnil(L, -1);
  lua_pop(L, 1);
  return result;
}

}  // namespace

void LuaSignalHandler::call_void(lua_State* L, const lua_handler& handler) {
  if (!push_call(L, handler, nullptr, GAMEPLAY_MODULE, 128)) return;
  if (lua_pcall(L, 1, 0, 0) != 0) report_lua_error(L);
}

bool LuaSignalHandler::call_bool(lua_State* L, const lua_handler& handler) {
  return call_for_bool(L, handler, nullptr, 155);
}

bool LuaSignalHandler::call_bool_string(const std::string& text, lua_State* L,
                                        const lua_handler& handler) {
  return call_for_bool(L, handler, &text, 184);
}
