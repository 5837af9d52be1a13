#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/misc/lua/lua_function_wrapper.h"
#include "core_engine/platform/dynamic_library.h"
#include "game_engine/core/action_handler/action_info.h"
#include "game_engine/core/action_handler/action_instance.h"
#include "game_engine/core/action_handler/state_data.h"

class ActionLibrary;
class LuaEntity;
class Message;

// The registry of one game's actions: their definitions, the Lua functions
// that do their work (cached per action), the table of object states, the
// server's numbering of actions and optional extension libraries. The game
// core owns one and hands it to its objects.
//
// Failures are logged and give a neutral result. Main thread only.
//
// The Lua state belongs to the game core: set_lua_state (nullptr) before
// that state closes, which drops the cached functions referenced in it.
// Action libraries registered on the handler must die before it.
class ActionHandler {
 public:
  // An extension library's entry points, looked up by these names.
  using ExtensionInitialize = void* (*)(ActionHandler* handler, DynamicLibrary* library);
  using ExtensionDeinitialize = void (*)(void* data);
  static constexpr const char* kInitializeSymbol = "initialize";
  static constexpr const char* kDeinitializeSymbol = "deinitialize";
  // action_added and action_removed carry the action's name.
  using NameSignal = sigc::signal<void, std::string>;

  // Fills the state table (ids 0 to 30; 0 and 2 empty).
  ActionHandler();
  // Unloads the extensions, removes every action (with its signal).
  ~ActionHandler();
  ActionHandler(const ActionHandler&) = delete;
  ActionHandler& operator=(const ActionHandler&) = delete;

  // ---- definitions ----

  // Defines an action; a name already defined is logged and keeps its
  // definition. action_added is emitted in both cases.
  void add_action(const char* name, const char* path, int16_t interval, int16_t duration,
                  int32_t state_category, int32_t state_priority, int32_t flags = 0,
                  int32_t kind = ActionInfo::kScriptKind, ActionLibrary* provider = nullptr);
  // Removes a definition with its cached functions and emits
  // action_removed; an unknown name does nothing.
  void remove_action(const char* name);
  // Removes every action, one action_removed each.
  void clear_action_list();
  ActionInfo* get_action(const char* name);
  bool is_action_in_list(const char* name) const;
  // Marks a fast action (speed 1); an unknown name is logged.
  void set_fast_action(const char* name);
  size_t get_action_count() const { return actions.size(); }

  // ---- states ----

  // Null for an id outside the table (silently) or without a description
  // (logged).
  StateData* get_state_data(int32_t id);
  // Creates or overwrites the description of a state, growing the table.
  void set_state_data(int32_t id, const char* name, int32_t category, int32_t priority,
                      bool broadcast);
  size_t get_state_table_size() const { return states.size(); }

  // ---- instances ----

  // A new instance of the named action (no action for an unknown name),
  // owned by the caller until destroy_action_instance.
  ActionInstance* create_action_instance(const char* name);
  // Null is ignored.
  void destroy_action_instance(ActionInstance* instance);

  // ---- functions ----

  // The game's Lua state, not owned. A change drops every cached function.
  void set_lua_state(lua_State* L);
  lua_State* get_lua_state() const { return lua_state; }
  // The folder prefix of the action scripts.
  void set_path(std::string path) { script_path = std::move(path); }
  const std::string& get_path() const { return script_path; }
  // Runs every action's script file (script path + path + name + ".lua")
  // through the state's "dofile", except for actions of path
  // "<no_dofile>"; errors are reported and the next script runs. Nothing
  // without a Lua state.
  void initialize_action_scripts();
  // The global Lua function of that name for the action, carrying the
  // action's flags; cached until clear_action_function_cache. Null (and
  // nothing cached) without a Lua state, for an unknown action, or while
  // the global is not a function.
  LuaFunctionWrapper* get_action_function(const char* action_name, const char* function_name);
  // Calls the function with the object's Lua object and the message, in the
  // object's current Lua state. A plain function gets the message lent for
  // the call: the script's boxes of it empty once the caller frees it. A
  // threaded one (kThreadedFlag) runs as a coroutine registered with the
  // object, with a copy of the message that Lua owns: the caller may free
  // its message at once, and a coroutine that yields goes on when it is
  // resumed. Errors are logged.
  void call_action_function(LuaFunctionWrapper* function, LuaEntity* object, Message* msg);
  void clear_action_function_cache();

  // ---- the server's numbering ----

  // The name stored for an index; "" for an unknown one. The text lives as
  // long as the handler.
  const char* get_action_name(int32_t index) const;
  // Stores, for each variable of the record, its name under its integer
  // value ("" for a numbered variable); other indices keep their names.
  void set_action_indices(const DynamicDataStruct& record);
  // The index of a defined action; -1 for an unknown name.
  int32_t get_action_index(const char* name) const;
  // A record of one integer per action, named by the action, holding its
  // index.
  DynamicDataStruct get_action_indices() const;

  // ---- extensions ----

  // Opens the library of that file name in the program's folder, which
  // must export "initialize" and "deinitialize", and initialises it. Only
  // a plain file name is taken (no "/", no ".." or NUL); the library is
  // never searched for.
  bool load_extension(const std::string& name);
  // Deinitialises and closes an extension; native actions it provided
  // lose their provider.
  bool unload_extension(const std::string& name);
  bool has_extension(const std::string& name) const;
  // What its "initialize" returned; null when not loaded.
  void* get_extension_data(const std::string& name) const;

 private:
  struct Extension {
    std::unique_ptr<DynamicLibrary> library;
    void* data = nullptr;
  };
  struct NameHash {
    size_t operator()(const std::string& name) const {
      return hash_string(name.data(), name.size());
    }
  };

  // Calls a plain function; the object's state is `L`.
  void call_plain(lua_State* L, int function_ref, LuaEntity* object, Message* msg);
  // Runs a threaded function as a coroutine on `L`.
  void call_threaded(lua_State* L, int function_ref, LuaEntity* object, Message* msg);
  // The interned copy of a name ("" for null).
  const char* intern(const char* name);

  // State id -> description; null where an id has none.
  std::vector<std::unique_ptr<StateData>> states;
  std::unordered_map<std::string, Extension, NameHash> extensions;
  StringHashMap<std::unique_ptr<ActionInfo>> actions{25};
  // Index -> interned action name.
  std::unordered_map<int32_t, const char*> action_names_by_index;
  std::string script_path;
  lua_State* lua_state = nullptr;

 public:
  // Emitted with the name by add_action, also when the name was refused.
  NameSignal action_added;
  NameSignal action_removed;

 private:
  // Interns action and function names.
  StringTable names;
};
