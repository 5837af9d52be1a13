#pragma once

#include <span>

#include <lua.hpp>

// One step that prepares a Lua state: a package's open function or a set of
// globals, by name. The owners of states keep their steps in a list, so the
// order they run in is one table.
struct LuaOpener {
  const char* name;
  void (*open)(lua_State* L);

  // Runs each step on L in order; the probe, when one is set, hears each
  // step's name just before it runs.
  static void run_all(lua_State* L, std::span<const LuaOpener> openers);

  // Main thread only, as the states are. Null removes it.
  using Probe = void (*)(lua_State* L, const char* name);
  static void set_probe(Probe probe);
};
