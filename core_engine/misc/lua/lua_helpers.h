#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class ApplicationLoop;

// The helper library every Lua state of the program carries, and the native
// side of calling into Lua.
//
// Calling pattern: push the function and its arguments, push_error_handler(L,
// 1), lua_pcall with the handler at 1, lua_remove(L, 1), and on a non-zero
// status report_lua_error(L). When push_error_handler gives false the call
// runs without a handler and nothing is removed.

// Installs every helper global, the view metatables and the typed-number
// markers in L.
void register_lua_helpers(lua_State* L);

// Logs the value on top of the stack as an error text and pops it.
void report_lua_error(lua_State* L);
// Pushes the global error_handler and moves it to `position`; false (and
// nothing left on the stack) when the global is not a function.
bool push_error_handler(lua_State* L, int position);

// The message handler of protected calls: logs the Lua frames of the stack
// and returns the message unchanged.
int error_handler(lua_State* L);
// Logs one line per call-stack level.
int show_backtrace(lua_State* L);

// A Lua function on the call stack: its chunk name ("@" + path for files)
// and current line; ("C", 0) when there is none.
struct LuaCallLocation {
  std::string source = "C";
  int line = 0;
};
// The n-th Lua function frame counted from the innermost (0); frames of C
// functions and main chunks are not counted.
LuaCallLocation get_lua_call_location(lua_State* L, int n);

// Later registrations install `hook` as the global dofile (null: none).
void set_lua_dofile_hook(lua_CFunction hook);
lua_CFunction get_lua_dofile_hook();
// The client's application loop, or null before it exists.
ApplicationLoop* get_main_loop_holder();

// ---- tables and records ----

// Lua forms, also called natively with the stack prepared the same way:
// table_to_dds takes (table, record) or (table, record, allow) from the top
// of the stack, dds_to_table (record, table); both pop their arguments.
int table_to_dds(lua_State* L);
int dds_to_table(lua_State* L);
int table_from_dds(lua_State* L);
int dds_from_table(lua_State* L);

// Fills `record` from the global table `name`; logs when there is none.
void table_to_dds_by_name(lua_State* L, DynamicDataStruct* record, const char* name, bool allow);
// The same for the table in registry slot `ref`.
void table_to_dds_by_ref(lua_State* L, DynamicDataStruct* record, int ref, bool allow);
// Writes `record` into the table in registry slot `ref`, in a protected
// call (class reconstruction may raise errors); errors are reported.
void dds_to_table_by_ref(lua_State* L, DynamicDataStruct* record, int ref);
// Limits of a data file's run: Lua instructions executed, and bytes its
// state holds at once.
struct DataFileBudget {
  long long instructions = 500'000'000;
  size_t bytes = size_t{1} << 30;
};
// Runs a data file in a fresh, restricted state and converts its global
// table `table_name`. The state has no io, os, package or debug library and
// loads no precompiled chunks; files it loads itself must be relative paths
// without "..". `open_package` registers the bindings the data may use
// (script_file_to_dds passes the core package's).
// The file's run is limited by `budget`: past either limit it stops, a log
// line names the limit, and the record is empty.
DynamicDataStruct data_file_to_dds(const std::string& file_name, const std::string& table_name,
                                   int (*open_package)(lua_State* L),
                                   const DataFileBudget& budget = DataFileBudget{});

// ---- printing ----

// Writes "script returned " and the global `name`'s value (a boolean as 1
// or 0, a number, a string) to standard output, or "script returned a
// table" or "script returned unknown param", and a line end; the value stays
// on the stack.
void print_global_value(lua_State* L, const char* name);
// Writes the table at `index` to `out` as text: "{", one "key = value"
// line per entry (strings quoted, nested tables as their own braces two
// spaces deeper, other values left out), "}". Tables already on the path
// from the root are left out.
void write_table(lua_State* L, int index, std::ostream& out);

// Logs the table on top of the stack (with a name string above it, which is
// popped); the table stays on the stack.
int print_table(lua_State* L);
