#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <lua.hpp>

#include "core_engine/platform/stopwatch.h"

// Call tracing of one Lua state while debug mode is on: per-function call
// counts and average durations (microseconds of the clock source), and the
// calls, returns and source lines of the functions a script asked to trace.
// Stored in the state's registry under "_lua_dbg"; destroying it writes the
// statistics to the first free "lua_debug_<n>.txt" of the working folder.
class LuaEntityDebug {
 public:
  struct Entry {
    uint64_t average = 0;
    uint32_t count = 0;
  };

  LuaEntityDebug();
  ~LuaEntityDebug();
  LuaEntityDebug(const LuaEntityDebug&) = delete;
  LuaEntityDebug& operator=(const LuaEntityDebug&) = delete;

  // The record of L's state, or null while debug mode is off.
  static LuaEntityDebug* find(lua_State* L);
  // The hook that every state and coroutine of a traced state runs.
  static void hook(lua_State* L, lua_Debug* ar);

  void start_trace(const std::string& name);
  void stop_trace(const std::string& name);
  // One line per function, by name: name, count, average and total.
  void write_statistics(std::ostream& out) const;
  const std::unordered_map<std::string, Entry>& get_statistics() const { return statistics_; }

 private:
  struct CallRecord {
    std::string name;
    uint64_t start;
    int mask;
  };
  struct SourceFile {
    std::map<int, std::string> lines;
    std::filesystem::file_time_type modified;
  };

  uint64_t now() const;
  void on_call(lua_State* L, const std::string& name);
  void on_return(lua_State* L, const std::string& name);
  void on_line(lua_Debug* ar);
  const SourceFile& source_file(const std::string& path);

  Stopwatch clock_;
  std::unordered_map<std::string, Entry> statistics_;
  std::unordered_set<std::string> traced_;
  std::unordered_map<std::string, SourceFile> sources_;
  std::vector<CallRecord> calls_;
};
