#pragma once

#include <memory>
#include <string>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/misc/lua/lua_connection.h"
#include "core_engine/misc/lua/lua_handler.h"

// Lets scripts attach Lua functions to engine signals: installs the globals
// connect_signal, disconnect_signal and ENG3D_collect_connections in a
// state. Connections made from a state are kept in its connection table
// (LUA_CONNECTIONS_TABLE), so they live as long as their signal or until
// cut, whatever the script does with the value connect_signal returns.
//
// The base knows four signal types; derived handlers add others by
// overriding connect and fall back to it. The state's closures and every
// slot keep a plain pointer to the handler object: it must outlive the
// state's use of the bridge.
class LuaSignalHandler {
 public:
  using HandlerRecord = lua_handler;

  // Connects a slot for a supported type name (spaces removed) and pushes
  // its lua_connection on L, or pushes nil for any other name (logged).
  // Returns the number of values pushed.
  virtual int connect(lua_State* L, sigc::signal_base* signal, const std::string& type_name,
                      const lua_handler& handler);

  LuaSignalHandler() = default;
  virtual ~LuaSignalHandler();
  LuaSignalHandler(const LuaSignalHandler&) = delete;
  LuaSignalHandler& operator=(const LuaSignalHandler&) = delete;

  // Installs the bridge in L; an earlier connection table of L is dropped.
  void register_lua_functions(lua_State* L);

  // Pushes the handler's function: its reference, else the global of its
  // name. False, with nothing pushed, when that global is nil.
  static bool push_handler(lua_State* L, const lua_handler& handler);
  // Records a connection made by the caller in L's connection table and
  // pushes its lua_connection. Returns 1.
  static int register_connection(lua_State* L, sigc::signal_base* signal,
                                 std::unique_ptr<sigc::connection> connection);
  static int add_connection(lua_State* L, sigc::signal_base* signal,
                            std::unique_ptr<sigc::connection> connection) {
    return register_connection(L, signal, std::move(connection));
  }
  // Cuts every connection listed in L's connection table; the entries stay.
  static void collect_connections(lua_State* L);
  static void disconnect_all(lua_State* L) { collect_connections(L); }
  // Pushes the global `name`; true when it is not nil, else it is popped.
  static bool has_global(lua_State* L, const char* name);

 protected:
  // The slots' work on each emission, in the registering state L.
  void call_void(lua_State* L, const lua_handler& handler);
  bool call_bool(lua_State* L, const lua_handler& handler);
  bool call_bool_string(const std::string& text, lua_State* L, const lua_handler& handler);
};
