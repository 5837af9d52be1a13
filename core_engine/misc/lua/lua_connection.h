#pragma once

#include <memory>

#include <sigc++/sigc++.h>
#include <lua.hpp>

// Global table of a Lua state that keeps the connections made from its
// scripts: light userdata of the sigc::connection -> Lua-owned lua_connection.
inline constexpr char LUA_CONNECTIONS_TABLE[] = "LuaSignalHandlerConnections";

// A signal connection held by Lua. Follows its signal's destruction, so it
// never touches a dead signal; its destructor cuts the connection.
class lua_connection {
 public:
  // Takes `connection` over; watches `signal` (when given) for destruction.
  lua_connection(lua_State* L, sigc::signal_base* signal,
                 std::unique_ptr<sigc::connection> connection);
  // The scripts' constructor: holds a copy of `connection` (tracking the
  // same slot; none when null).
  lua_connection(sigc::signal_base* signal, sigc::connection* connection, lua_State* L);
  ~lua_connection();
  lua_connection(const lua_connection&) = delete;
  lua_connection& operator=(const lua_connection&) = delete;

  // Cuts the connection when it is still connected; the signal stays known.
  void disconnect();
  // Stops watching the signal and forgets it.
  void release_signal();

  lua_State* L;
  // Null once the signal is destroyed or released.
  sigc::signal_base* signal;
  std::unique_ptr<sigc::connection> connection;
  // Set once the connection is in L's connection table, which it then leaves
  // when the signal dies. Unlisted ones never touch L from there: a script
  // may keep one past its state.
  bool listed = false;

 private:
  static void* on_signal_destroyed(void* data);
};
