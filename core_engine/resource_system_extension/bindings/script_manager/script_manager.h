#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/archives/archive.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/lua/lua_script.h"

// Where the client's Lua scripts come from: the entity "script_manager":0.
// Scripts live in sources (in practice the scripts archive the start-up
// adds once its digest matched), as text or precompiled under the name with
// "c" appended; every Lua state loads scripts through the globals
// register_lua_functions installs. Outside the sources only precompiled
// files below the working folder run: text on disk never does.
//
// Names that could leave their root (absolute, with ".." segments or NUL
// bytes, with ":" as second character, starting with "..") are refused
// before any source or file is asked.
//
// It also keeps the SCRIPT resources delivered to it, by resource id.
// Main thread only.
class ScriptManager : public Entity {
 public:
  // The status of a refused name: Lua 5.1's file error.
  static constexpr int kRefusedStatus = LUA_ERRFILE;

  ScriptManager();
  ~ScriptManager() override;

  // The factory of its entity type.
  static std::unique_ptr<Entity> create();
  // The newest live manager, or null.
  static ScriptManager* get_singleton_instance();

  void register_message_handlers() override;
  // Asks the list manager for the list of scripts.
  void creation_notify(Message* init_msg) override;

  // Appends an open source that is not held yet; the manager owns it from
  // then on. False when it is not added (null, closed, or already held):
  // the caller keeps what it owns.
  bool add_script_source(Archive* source);
  // Installs "dofile", "loadfile", "load" and "script_exists" in L, and
  // this "dofile" as the core's file runner for the states made later.
  // They find the manager when they run, so no manager is needed here.
  static void register_lua_functions(lua_State* L);

  // Runs a script in L: from the first source holding its compiled or
  // plain name, else a precompiled file on disk. 0 or the Lua status; the
  // script's results are dropped.
  static int run_script(lua_State* L, const std::string& path);
  // The script's bytes from the sources, followed by one zero byte; null
  // when no source has it (the disk is not asked).
  static std::unique_ptr<DynamicBuffer> get_script_data(const std::string& name);
  // The script's modification time in seconds, or 0. Unlike the other
  // lookups the name keeps a leading "./". 0 without a manager.
  static int64_t get_script_time(const std::string& name);
  // Whether a source has the script; without sources, whether a regular
  // file of that name exists. False without a manager.
  static bool script_exists(const std::string& name);
  // The rule above: whether a script name stays inside its root.
  static bool is_safe_script_name(const std::string& name);

  const std::vector<std::unique_ptr<Archive>>& get_sources() const { return sources_; }
  // The script a SCRIPT resource brought, or null.
  const LuaScript* get_script(int32_t resource_id) const;

 private:
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void on_resource_list_by_type(Message* msg);
  // Logs and answers true for a message from the network.
  bool refused_from_network(const Message* msg);

  std::vector<std::unique_ptr<Archive>> sources_;
  std::unordered_map<int32_t, LuaScript> scripts_by_id_;
};
