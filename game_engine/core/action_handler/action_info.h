#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/lua/lua_function_wrapper.h"

class ActionLibrary;

// The definition of one named action in an ActionHandler. The first seven
// fields are those scripts see.
struct ActionInfo {
  // `kind`: where the action's functions live.
  static constexpr int32_t kScriptKind = 0;  // global Lua functions
  static constexpr int32_t kNativeKind = 1;  // functions of an ActionLibrary
  // `flags` bit: the action's Lua functions run as coroutines.
  static constexpr int32_t kThreadedFlag = 1;
  // The `path` of an action without a script file.
  static constexpr const char* kNoScriptPath = "<no_dofile>";

  // The folder of the action's script below the handler's script path.
  std::string path;
  std::string name;
  int16_t interval = 0;
  int16_t duration = 0;
  int32_t state_category = 0;
  int32_t state_priority = 0;
  // 1 for a fast action.
  int32_t speed = 0;

  int32_t kind = kScriptKind;
  int32_t flags = 0;
  // The library that resolves the names of a native action's functions;
  // null for script actions, and once the library's extension is unloaded.
  ActionLibrary* provider = nullptr;
  // The number of actions the handler held just before this one was added.
  int32_t index = 0;
  // Function name -> the global Lua function, referenced in the handler's
  // Lua state.
  StringHashMap<std::unique_ptr<LuaFunctionWrapper>> function_cache{25};
};
