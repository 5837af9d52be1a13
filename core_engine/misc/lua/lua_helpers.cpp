/*
 * Gives a Lua state its logging, printing and error reporting functions and registers the wider
 * helper library under global names. register_lua_helpers fills a new state; after that the
 * functions run when a script or native code calls them. Output goes to the Logger, tagged with
 * either a fixed source name or the script position that get_lua_call_location finds, except for
 * print_global_value and write_table, which write to streams. Protected calls use
 * push_error_handler before lua_pcall and report_lua_error after a failure. The table walkers keep
 * the key intact between steps, as lua_next requires.
 */
#include "core_engine/misc/lua/lua_helpers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <tolua++.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers_globals.h"
#include "core_engine/misc/lua/lua_record_views.h"
#include "core_engine/misc/utilities/application_loop.h"

namespace {

const char* const kSource = "core_engine/misc/lua_helpers";

// Shared by all Lua states of the process; atomic, so one thread can set it while another
// registers helpers.
std::atomic<lua_CFunction> dofile_hook{nullptr};

void log_line(const std::string& text, const char* module, int level, int line) {
  if (Logger::instance) Logger::instance->log(text.c_str(), "", module, level, kSource, line);
}

void log_at(const std::string& text, const char* module, int level, const LuaCallLocation& where) {
  if (Logger::instance) {
    Logger::instance->log(text.c_str(), "", module, level, where.source.c_str(), where.line);
  }
}

std::string c(int n) {
  return log_color_codes[n];
}

// Formats with 14 significant digits, as stock Lua does, so 0.1 stays "0.1". It works on a copy of
// the number, whereas lua_tostring would turn the stack slot itself into a string.
std::string number_text(lua_Number n) {
  std::ostringstream out;
  out.precision(14);
  out << n;
  return out.str();
}

std::string pointer_text(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

std::string tolua_name(lua_State* L, int index) {
  tolua_typename(L, index);
  // The name is copied before the pop, since the popped string may be collected.
  std::string name = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return name;
}

// ---- print_table ----

std::string key_text(lua_State* L, int index) {
  // lua_tostring is used for string keys only; converting a number key in place would make the
  // next lua_next fail.
  switch (lua_type(L, index)) {
    case LUA_TSTRING:
      return lua_tostring(L, index);
    case LUA_TNUMBER:
      return number_text(lua_tonumber(L, index));
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA:
    case LUA_TTHREAD:
      return pointer_text(lua_topointer(L, index));
    default:
      return lua_typename(L, lua_type(L, index));
  }
}

void table_line(const std::string& text, int line) {
  log_line(text, "lua_helpers", Logger::INFO, line);
}

// True when the table at `value` equals (Lua equality) a table being
// displayed: those sit at root, root + 2, ... below it, and `path` is a set
// of them. Without an __eq of its own a table equals only itself, so the set
// answers at once; with one, each displayed table is compared.
bool on_display_path(lua_State* L, int path, int root, int value) {
  bool has_eq = false;
  if (lua_getmetatable(L, value)) {
    lua_pushliteral(L, "__eq");
    // A raw read, so a metatable that has an __index of its own cannot supply an __eq that Lua
    // itself would not use.
    lua_rawget(L, -2);
    has_eq = !lua_isnil(L, -1);
    lua_pop(L, 2);
  }
  if (!has_eq) {
    lua_pushvalue(L, value);
    lua_rawget(L, path);
    const bool shown = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return shown;
  }
  // The step of 2 skips the keys between the tables: with the root at 5, the displayed tables are
  // at 5, 7, 9 and so on. The bound leaves out the value itself, which always equals itself.
  for (int t = root; t < value; t += 2) {
    if (lua_equal(L, t, value) != 0) return true;
  }
  return false;
}

// Marks the table at `table` as being displayed (or no longer).
void set_on_display_path(lua_State* L, int path, int table, bool on) {
  lua_pushvalue(L, table);
  if (on) {
    lua_pushboolean(L, 1);
  } else {
    lua_pushnil(L);
  }
  lua_rawset(L, path);
}

// Logs the entry whose key is at value - 1; true when the value is a table
// to enter (left on the stack), false when the value was popped.
bool print_entry(lua_State* L, int path, int root, const std::string& indent) {
  const int value = lua_gettop(L);
  // The key is turned into text before the value is examined and stays on the stack unchanged for
  // lua_next.
  const std::string key = key_text(L, value - 1);
  switch (lua_type(L, value)) {
    case LUA_TBOOLEAN:
      table_line(indent + "(" + c(10) + "bool" + c(0) + ") " + key + ": " +
                     (lua_toboolean(L, value) ? "true" : "false"),
                 869);
      break;
    case LUA_TNUMBER:
      table_line(indent + "(" + c(13) + "num" + c(0) + ") " + key + ": " +
                     number_text(lua_tonumber(L, value)),
                 872);
      break;
    case LUA_TSTRING:
      table_line(
          indent + "(" + c(12) + "str" + c(0) + ") " + key + ": \"" + lua_tostring(L, value) + "\"",
          875);
      break;
    case LUA_TTHREAD:
      table_line(indent + "(" + c(14) + "thr" + c(0) + ") " + key + ": " +
                     pointer_text(lua_topointer(L, value)),
                 878);
      break;
    case LUA_TUSERDATA:
      table_line(indent + "(" + c(14) + "udata" + c(0) + ") " + key + ": " + tolua_name(L, value),
                 881);
      break;
    case LUA_TFUNCTION:
      table_line(indent + "(fn) " + key, 885);
      break;
    case LUA_TTABLE: {
      const std::string head = indent + "(" + c(11) + "tab" + c(0) + ") " + c(16) + key;
      // Lua equality: an __eq that both tables share decides.
      if (on_display_path(L, path, root, value)) {
        table_line(head + c(15) + " (already displayed)", 899);
        break;
      }
      table_line(head, 894);
      // If the stack cannot grow, the table's heading is still logged but its entries are not.
      // Only a table that is entered gets marked, and print_table removes the mark when it leaves
      // the table.
      if (lua_checkstack(L, 4)) {
        set_on_display_path(L, path, value, true);
        return true;
      }
      break;
    }
    default:
      break;
  }
  // Reached by each entry that is not entered; it leaves the key on top, ready for the next step.
  lua_pop(L, 1);
  return false;
}

// ---- print ----

void print_value(lua_State* L, int arg, int tostring_index, const LuaCallLocation& where) {
  switch (lua_type(L, arg)) {
    case LUA_TTABLE:
      // print_table reads its argument from the top of the stack and leaves the table there, hence
      // the copy and the pop.
      lua_pushvalue(L, arg);
      print_table(L);
      lua_pop(L, 1);
      return;
    case LUA_TUSERDATA:
      // Records are tried first and dump themselves; other userdata with a metatable is logged by
      // type name and address, and bare userdata as a plain word.
      if (const DynamicDataStruct* record = record_view_target(L, arg)) {
        record->dump();
        return;
      }
      if (lua_getmetatable(L, arg)) {
        lua_pop(L, 1);
        const int top = lua_gettop(L);
        log_line("(" + c(14) + "udata" + c(0) + ") " + tolua_name(L, arg) + ": " +
                     pointer_text(lua_touserdata(L, arg)),
                 "lua_helpers", Logger::INFO, 655);
        // A script can define dump_object to describe its objects; the function gets the userdata,
        // and its result is passed to print_table. Resetting to the saved top clears whatever
        // either path left behind.
        lua_getglobal(L, "dump_object");
        if (lua_isfunction(L, -1)) {
          lua_pushvalue(L, arg);
          lua_call(L, 1, 1);
          print_table(L);
        }
        lua_settop(L, top);
        return;
      }
      log_at("userdata", "LUA", Logger::INFO, where);
      return;
    default: {
      lua_pushvalue(L, tostring_index);
      lua_pushvalue(L, arg);
      lua_call(L, 1, 1);
      // A replaced tostring may return anything, and a result that is no string would not give
      // lua_tostring a text to log.
      if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "`tostring' must return a string to `print'");
      log_at(lua_tostring(L, -1), "LUA", Logger::INFO, where);
      lua_pop(L, 1);
      return;
    }
  }
}

// Logs each argument as an entry of its own instead of joining them on one line. The call position
// and the tostring function are looked up once and shared by all arguments; tostring sits just
// above them, at n + 1.
int lua_print(lua_State* L) {
  const int n = lua_gettop(L);
  const LuaCallLocation where = get_lua_call_location(L, 0);
  lua_getglobal(L, "tostring");
  const int tostring_index = lua_gettop(L);
  for (int i = 1; i <= n; ++i) print_value(L, i, tostring_index, where);
  return 0;
}

int lua_alert(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
    log_at(lua_tostring(L, 1), "LUA", Logger::ERROR_SEVERE, get_lua_call_location(L, 0));
  }
  return 0;
}

// info, warn, error_minor, error_severe: (message, module, context).
template <int Level>
int lua_log(lua_State* L) {
  // An argument that is missing or neither string nor number becomes an empty text, so the logger
  // gets no null pointer.
  const char* message = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
  const char* module = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
  const char* context = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
  // The 1 skips the Lua function that called the log function and names that function's caller, so
  // a script's own logging wrapper is not reported as the source.
  const LuaCallLocation where = get_lua_call_location(L, 1);
  if (Logger::instance) {
    Logger::instance->log(message, context, module, Level, where.source.c_str(), where.line);
  }
  return 0;
}

int lua_iterate(lua_State* L) {
  ApplicationLoop* loop = get_main_loop_holder();
  if (!loop) {
    lua_pushnil(L);
  } else {
    // Runs one frame of the main loop from inside the script call. The script sees run_frame's
    // result as a boolean, or nil when there is no loop.
    lua_pushboolean(L, loop->run_frame() ? 1 : 0);
  }
  return 1;
}

// ---- typed numbers ----

template <const char* Marker>
int make_typed(lua_State* L) {
  // Wraps the value in a one-element table whose metatable marks its type: int(5) gives {5} with
  // the "__int" marker. Cutting the stack to one slot also turns a missing argument into nil.
  lua_settop(L, 1);
  lua_createtable(L, 1, 0);
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "__cast");
  // Leaves a single value above the new table, either the marker or something that is no table.
  // The latter is replaced by nil, so lua_setmetatable gets an argument it accepts.
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, Marker);
    lua_remove(L, -2);
  }
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  lua_setmetatable(L, -2);
  return 1;
}

// Arrays with static storage, because a string literal cannot be a template argument. Each name
// serves both as the template argument and as the field name in the registry table.
constexpr char kIntMarker[] = "__int";
constexpr char kShortIntMarker[] = "__short_int";
constexpr char kFloatMarker[] = "__float";

void register_markers(lua_State* L) {
  lua_register(L, "int", make_typed<kIntMarker>);
  lua_register(L, "short_int", make_typed<kShortIntMarker>);
  lua_register(L, "float", make_typed<kFloatMarker>);
  // Builds registry["__cast"], which holds one table per marker with its DynamicDataStruct type
  // code at index 1. make_typed uses these same tables as metatables, so the type can be
  // recognised by identity or by code.
  lua_createtable(L, 0, 3);
  const struct {
    const char* name;
    int code;
  } markers[] = {{kIntMarker, DynamicDataStruct::T_INT},
                 {kShortIntMarker, DynamicDataStruct::T_SHORT_INT},
                 {kFloatMarker, DynamicDataStruct::T_FLOAT}};
  for (const auto& m : markers) {
    lua_createtable(L, 1, 0);
    lua_pushnumber(L, m.code);
    lua_rawseti(L, -2, 1);
    lua_setfield(L, -2, m.name);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, "__cast");
}

}  // namespace

// ---- error path ----

void report_lua_error(lua_State* L) {
  // Expects the error value on top of the stack and pops it, also when there is no logger. A value
  // that is neither string nor number adds no text to the entry.
  std::string text = log_color_codes[13];
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    text.append(s, len);
  }
  if (Logger::instance) {
    Logger::instance->log(text.c_str(), "", "LuaHelpers", Logger::INFO, kSource, 943);
  }
  lua_pop(L, 1);
}

bool push_error_handler(lua_State* L, int position) {
  // Looked up by name on each call, so a script may replace the handler. On false the stack is as
  // before; on true everything from `position` upward has moved up by one, and the caller has to
  // remove the handler after the call.
  lua_getglobal(L, "error_handler");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_insert(L, position);
  return true;
}

// Runs while the failed call is still on the stack, which is why the positions can be read here
// and not after lua_pcall returns.
int error_handler(lua_State* L) {
  lua_Debug ar;
  int levels = 0;
  while (lua_getstack(L, levels, &ar)) ++levels;
  // Levels count from the innermost call, so they are counted first and then walked backwards: the
  // outermost call is logged first and the failing one last. Functions written in C are left out.
  for (int level = levels - 1; level >= 0; --level) {
    if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "Sl", &ar)) continue;
    const std::string what = ar.what ? ar.what : "";
    if (what != "Lua" && what != "main") continue;
    log_line(c(13) + ar.short_src + "(" + std::to_string(ar.currentline) + "):", "LuaHelpers",
             Logger::INFO, 966);
  }
  // Returns the original error value unchanged, so the lua_pcall caller can still report it.
  lua_settop(L, 1);
  return 1;
}

int show_backtrace(lua_State* L) {
  lua_Debug ar;
  // Goes from the innermost call outward, the reverse of error_handler, and lists C functions too,
  // for which Lua reports line -1.
  for (int level = 0; lua_getstack(L, level, &ar); ++level) {
    if (!lua_getinfo(L, "Sl", &ar)) continue;
    log_line(std::string(ar.source ? ar.source : "") + "(" + std::to_string(ar.currentline) + ")",
             "lua_helpers", Logger::INFO, 598);
  }
  return 0;
}

LuaCallLocation get_lua_call_location(lua_State* L, int n) {
  lua_Debug ar;
  int seen = 0;
  for (int level = 0; lua_getstack(L, level, &ar); ++level) {
    // Counts only functions Lua describes as "Lua"; C functions and the main chunk of a script do
    // not count. If f calls print and g called f, n = 0 gives the line in f and n = 1 the line in
    // g. With too few such functions the result is an empty location.
    if (!lua_getinfo(L, "lnuS", &ar) || !ar.what || std::string(ar.what) != "Lua") continue;
    if (seen++ == n) return {ar.source ? ar.source : "", ar.currentline};
  }
  return {};
}

// Must be set before register_lua_helpers to have an effect on that state. Without a hook the
// state keeps whatever dofile it already has.
void set_lua_dofile_hook(lua_CFunction hook) {
  dofile_hook.store(hook);
}

lua_CFunction get_lua_dofile_hook() {
  return dofile_hook.load();
}

// ---- print_table ----

int print_table(lua_State* L) {
  std::string name;
  bool named = false;
  // Accepts a table alone or a table followed by a name. The name is copied and popped, so both
  // forms continue with the table on top.
  if (lua_type(L, -1) == LUA_TSTRING && lua_istable(L, -2)) {
    name = lua_tostring(L, -1);
    named = true;
    lua_pop(L, 1);
  }
  if (lua_isnil(L, -1)) {
    log_line(c(13) + "Table is nil!", "lua_helpers", Logger::INFO, 824);
    return 0;
  }
  if (!lua_istable(L, -1)) {
    log_line("Error in print_table", "LuaHelpers", Logger::ERROR_SEVERE, 917);
    return 0;
  }
  if (named) log_line(c(11) + "table: " + c(16) + name, "lua_helpers", Logger::INFO, 835);
  // The tables being displayed and their current keys stay on the stack:
  // root, key, table, key, ...; no native recursion. The set of them sits
  // below root.
  luaL_checkstack(L, 6, "print_table");
  // After the insert the set lies directly below the root. For {a = {b = 1}} the stack grows to
  // set, root, "a", inner table, "b".
  lua_newtable(L);
  lua_insert(L, -2);
  const int root = lua_gettop(L);
  const int path = root - 1;
  set_on_display_path(L, path, root, true);
  std::string indent;
  lua_pushnil(L);
  for (;;) {
    const int table = lua_gettop(L) - 1;
    // When a table has no more entries, lua_next has already popped its key, so the table itself
    // is on top. For the root this ends the walk; otherwise the walk returns to the parent.
    if (lua_next(L, table) == 0) {
      if (table == root) break;
      set_on_display_path(L, path, table, false);
      lua_pop(L, 1);  // the finished table; its key in the parent is on top
      indent.resize(indent.size() - 2);
      continue;
    }
    if (print_entry(L, path, root, indent)) {
      // The entered table is still on top; a nil key above it starts its traversal on the next
      // turn of the loop.
      lua_pushnil(L);
      indent += "  ";
    }
  }
  // Removing the set leaves the table on top, where the caller had it.
  lua_remove(L, path);
  return 0;
}

// ---- native helpers ----

void print_global_value(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  std::ostringstream text;
  switch (lua_type(L, -1)) {
    case LUA_TBOOLEAN:
      text << "script returned " << (lua_toboolean(L, -1) ? 1 : 0);
      break;
    case LUA_TNUMBER:
      text << "script returned " << lua_tonumber(L, -1);
      break;
    case LUA_TSTRING:
      text << "script returned " << lua_tostring(L, -1);
      break;
    case LUA_TTABLE:
      text << "script returned a table";
      break;
    default:
      text << "script returned unknown param";
      break;
  }
  // The whole line is composed first and reaches std::cout as a single insertion.
  text << '\n';
  std::cout << text.str() << std::flush;
}

namespace {

// Between two entries of write_table.
const char* const kEntrySeparator = ",";

// Writes the entries of the table at `table`; tables on the path from the
// root are not written again.
void write_entries(lua_State* L, int table, std::ostream& out, const std::string& indent,
                   std::vector<const void*>& path) {
  luaL_checkstack(L, 3, "write_table");
  bool first = true;
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    const int value = lua_gettop(L);
    std::ostringstream key;
    // Takes over the caller's formatting, so number keys appear with the same precision as number
    // values.
    key.copyfmt(out);
    // A number key is read without lua_tostring, which would change it in
    // place and lose the traversal.
    const int key_type = lua_type(L, value - 1);
    if (key_type == LUA_TSTRING) {
      key << lua_tostring(L, value - 1);
    } else if (key_type == LUA_TNUMBER) {
      key << lua_tonumber(L, value - 1);
    }
    const int type = lua_type(L, value);
    const void* self = lua_topointer(L, value);
    // A table is entered if it is not already on the path and the depth limit leaves room. One
    // that fails this test is omitted together with its key.
    const bool nested = type == LUA_TTABLE &&
                        std::find(path.begin(), path.end(), self) == path.end() &&
                        path.size() < static_cast<size_t>(DynamicDataStruct::kMaxDepth);
    // Decided before any output, so a skipped entry leaves no stray separator behind.
    const bool written =
        (key_type == LUA_TSTRING || key_type == LUA_TNUMBER) &&
        (type == LUA_TSTRING || type == LUA_TBOOLEAN || type == LUA_TNUMBER || nested);
    if (written) {
      if (!first) out << kEntrySeparator << '\n';
      first = false;
      out << indent << key.str() << " = ";
      if (type == LUA_TSTRING) {
        out << '"' << lua_tostring(L, value) << '"';
      } else if (type == LUA_TBOOLEAN) {
        out << (lua_toboolean(L, value) ? "true" : "false");
      } else if (type == LUA_TNUMBER) {
        out << lua_tonumber(L, value);
      } else {
        // The brace goes on its own line at the parent's indent. Entries end without a newline,
        // which is why the closing brace writes one first.
        out << '\n' << indent << "{" << '\n';
        path.push_back(self);
        write_entries(L, value, out, indent + "  ", path);
        path.pop_back();
        out << '\n' << indent << "}";
      }
    }
    lua_settop(L, value - 1);
  }
}

}  // namespace

void write_table(lua_State* L, int index, std::ostream& out) {
  // Turns a relative index into an absolute one, as the traversal pushes values and would shift
  // it: with 4 values on the stack, -1 becomes 4. Pseudo-indices such as the registry are kept. A
  // value that is no table writes nothing.
  const int table = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
  if (!lua_istable(L, table)) return;
  std::vector<const void*> path{lua_topointer(L, table)};
  out << "{" << '\n';
  write_entries(L, table, out, "  ", path);
  out << '\n' << "}" << '\n';
}

// ---- registration ----

void register_lua_helpers(lua_State* L) {
  // 1.
  lua_register(L, "table_to_dds", table_to_dds);
  lua_register(L, "dds_to_table", dds_to_table);
  lua_register(L, "table_from_dds", table_from_dds);
  lua_register(L, "dds_from_table", dds_from_table);
  lua_register(L, "_ALERT", lua_alert);
  // Replaces the stock print, so script output goes to the Logger.
  lua_register(L, "print", lua_print);
  lua_register(L, "md5", helper_md5);
  lua_register(L, "bit_and", helper_bit_and);
  lua_register(L, "bit_or", helper_bit_or);
  lua_register(L, "bit_extract", helper_bit_extract);
  lua_register(L, "uncompress", helper_uncompress);
  lua_register(L, "info", lua_log<Logger::INFO>);
  lua_register(L, "warn", lua_log<Logger::WARNING>);
  lua_register(L, "error_minor", lua_log<Logger::ERROR_MINOR>);
  lua_register(L, "error_severe", lua_log<Logger::ERROR_SEVERE>);
  lua_register(L, "get_vars", view_get_vars);
  lua_register(L, "iterate", lua_iterate);
  lua_register(L, "dds", view_dds);
  lua_register(L, "undds", view_undds);
  // 2.
  register_record_view_metatable(L);
  // 3.
  register_view_iteration(L);
  // 4.
  register_vector_view_metatable(L);
  // 5.
  register_global_vars_table(L);
  // 6.
  register_markers(L);
  // 7.
  lua_register(L, "show_backtrace", show_backtrace);
  // Has to be a global under this name, because push_error_handler finds it there.
  lua_register(L, "error_handler", error_handler);
  lua_register(L, "reload_function", helper_reload_function);
  lua_register(L, "print_table", print_table);
  const luaL_Reg tail[] = {{"copy_table", helper_copy_table},
                           {"table_to_xml", helper_table_to_xml},
                           {"xml_to_table", helper_xml_to_table},
                           {"isthread", helper_isthread},
                           {"random", helper_random},
                           {"frandom", helper_frandom},
                           {"create_timer_event", helper_create_timer_event},
                           {"get_clock_count", helper_get_clock_count},
                           {"get_instant_time", helper_get_instant_time},
                           {"get_last_frame_time", helper_get_last_frame_time},
                           {"get_random_from_table", helper_get_random_from_table},
                           {"vector_string_to_string", helper_vector_string_to_string},
                           {"timestamp", helper_timestamp},
                           {"format_number", helper_format_number},
                           {"interrupt", helper_interrupt}};
  for (const luaL_Reg& entry : tail) lua_register(L, entry.name, entry.func);
  // 8.
  if (lua_CFunction hook = get_lua_dofile_hook()) lua_register(L, "dofile", hook);
}
