// The utility globals of the helper library: digests, bits, configuration
// access, table copying and XML, random numbers, clocks and text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml.h>
#include <tolua++.h>

#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/logging/text_functions.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_helpers_globals.h"
#include "core_engine/misc/lua/record_script_api.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/tolua_number.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/misc/xml/xml_parser.h"
#include "core_engine/platform/system_utilities.h"

namespace {

const char* const kSource = "core_engine/misc/lua_helpers";
// rand() scaled into [0, 1).
constexpr double kRandomFactor = 1.0 / (static_cast<double>(RAND_MAX) + 1.0);
// A weight total of 0 makes helper_get_random_from_table skip the draw and use r = 0.
constexpr double kNoDrawTotal = 0.0;
constexpr int kBitExtractCount = 32;
// Number code of the "I" and "V" attributes of table_to_xml.
const char* const kNumberCode = "N";

// Messages are dropped while no Logger instance exists.
void log_line(const std::string& text, const char* module, int level, int line) {
  if (Logger::instance) Logger::instance->log(text.c_str(), "", module, level, kSource, line);
}

std::string c(int n) {
  return log_color_codes[n];
}

// lua_tonumber gives 0 for a missing or non-numeric argument, so such an argument counts as 0 in
// the bit and random helpers.
int32_t to_int(lua_State* L, int index) {
  return script_number_cast<int32_t>(lua_tonumber(L, index));
}

double random_fraction() {
  return std::rand() * kRandomFactor;
}

// ---- configuration access ----

int gv_index(lua_State* L) {
  GlobalVars* vars = GlobalVars::get_instance();
  // Returning no value makes the lookup yield nil in the script; that covers a missing registry, a
  // key that is not a string and an unknown variable alike. The type test comes before
  // lua_tostring, which would otherwise convert a number key.
  if (!vars || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* name = lua_tostring(L, 2);
  if (!vars->is_var(name)) return 0;
  switch (vars->get_var_type(name)) {
    case DynamicDataStruct::T_INT:
      lua_pushinteger(L, vars->get_int_var(name));
      return 1;
    case DynamicDataStruct::T_FLOAT:
      lua_pushnumber(L, vars->get_float_var(name));
      return 1;
    case DynamicDataStruct::T_STRING:
      lua_pushstring(L, vars->get_str_var(name).c_str());
      return 1;
    case DynamicDataStruct::T_BOOL:
      lua_pushboolean(L, vars->get_bool_var(name) ? 1 : 0);
      return 1;
    default:
      return 0;
  }
}

int gv_newindex(lua_State* L) {
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars || lua_type(L, 2) != LUA_TSTRING) return 0;
  const char* name = lua_tostring(L, 2);
  // The type of the assigned Lua value picks the operation: nil deletes an existing variable, a
  // boolean is stored through set_int_var as 1 or 0, and a table, function or userdata is ignored.
  switch (lua_type(L, 3)) {
    case LUA_TNIL:
      if (vars->is_var(name)) vars->delete_var(name);
      break;
    case LUA_TBOOLEAN:
      vars->set_int_var(name, lua_toboolean(L, 3) ? 1 : 0);
      break;
    case LUA_TNUMBER: {
      const double value = lua_tonumber(L, 3);
      // An existing variable keeps its type, so a number is cast to int or float to match it,
      // while a new variable becomes a float. A number assigned to a variable of some other type
      // changes nothing.
      const int32_t type =
          vars->is_var(name) ? vars->get_var_type(name) : DynamicDataStruct::T_FLOAT;
      if (type == DynamicDataStruct::T_FLOAT) {
        vars->set_float_var(name, script_number_cast<float>(value));
      } else if (type == DynamicDataStruct::T_INT) {
        vars->set_int_var(name, script_number_cast<int32_t>(value));
      }
      break;
    }
    case LUA_TSTRING:
      vars->set_str_var(name, lua_tostring(L, 3));
      break;
    default:
      break;
  }
  return 0;
}

// Runs for a call such as GV() and returns a fresh table of name and value pairs. It is a
// snapshot: later changes to the table do not reach the registry.
int gv_call(lua_State* L) {
  lua_newtable(L);
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return 1;
  std::vector<std::string> names;
  vars->get_list(names);
  for (const std::string& name : names) {
    const int32_t type = vars->get_var_type(name.c_str());
    if (type == DynamicDataStruct::T_INT) {
      lua_pushinteger(L, vars->get_int_var(name.c_str()));
    } else if (type == DynamicDataStruct::T_FLOAT) {
      lua_pushnumber(L, vars->get_float_var(name.c_str()));
    } else if (type == DynamicDataStruct::T_STRING) {
      lua_pushstring(L, vars->get_str_var(name.c_str()).c_str());
    } else {
      // Nothing was pushed for this type, so lua_setfield must be skipped; it would otherwise take
      // the result table itself as the value.
      continue;
    }
    lua_setfield(L, -2, name.c_str());
  }
  return 1;
}

// ---- copy_table ----

// Copies the table at `source` into `destination`; `seen` maps source
// tables to their copies, so shared and self-containing tables copy once.
void copy_into(lua_State* L, int source, int destination, int seen) {
  luaL_checkstack(L, 6, "copy_table");
  // The metatable is shared with the source, not copied.
  if (lua_getmetatable(L, source)) lua_setmetatable(L, destination);
  lua_pushnil(L);
  while (lua_next(L, source) != 0) {
    if (lua_istable(L, -1)) {
      // The value's absolute index is kept because the pushes below would shift a relative one.
      const int value = lua_gettop(L);
      lua_pushvalue(L, value);
      lua_rawget(L, seen);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        const int copy = lua_gettop(L);
        // The copy is recorded in `seen` before it is filled, so a table that contains itself
        // finds its own copy there instead of recursing without end.
        lua_pushvalue(L, value);
        lua_pushvalue(L, copy);
        lua_rawset(L, seen);
        copy_into(L, value, copy, seen);
      }
      // Puts the copy where the source table was, so nested tables and plain values continue with
      // the same layout: key, value.
      lua_replace(L, value);
    }
    // Turns key, value into key, key, value. lua_settable consumes the upper two, and the key left
    // over is what lua_next needs to go on. A table used as a key is therefore carried over by
    // reference.
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_settable(L, destination);
  }
}

// ---- XML ----

std::string number_name(lua_Number n) {
  // The largest double prints as 309 digits before the point, so 512 bytes hold any result. The
  // leading letter is there because an XML name cannot start with a digit: key 1 becomes
  // "n1.000000".
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "n%f", n);
  return buffer;
}

std::string number_text(lua_Number n) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", n);
  return buffer;
}

// Fills `element` with the entries of the table at `table`; tables on the
// path from the root are not entered again, and nothing is nested deeper
// than xml_to_table reads (`path` holds one table per element level).
void table_to_element(lua_State* L, int table, TiXmlElement& element,
                      std::vector<const void*>& path) {
  // The child element for a table at the limit has already been made by the caller, so such a
  // table appears as an element without entries.
  if (static_cast<int>(path.size()) >= kXmlMaxDepth) return;
  luaL_checkstack(L, 4, "table_to_xml");
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    const int value = lua_gettop(L);
    std::string name;
    std::string kind;
    // The key's type is tested before lua_tostring is used, since converting a number key in place
    // would break the lua_next traversal. Keys that are neither strings nor numbers leave `kind`
    // empty, and their entries are skipped.
    if (lua_type(L, value - 1) == LUA_TSTRING) {
      name = lua_tostring(L, value - 1);
      kind = "S";
    } else if (lua_type(L, value - 1) == LUA_TNUMBER) {
      name = number_name(lua_tonumber(L, value - 1));
      kind = kNumberCode;
    }
    const int type = lua_type(L, value);
    if (!kind.empty()) {
      TiXmlElement child(name.c_str());
      child.SetAttribute("I", kind.c_str());
      bool keep = true;
      if (type == LUA_TTABLE) {
        const void* self = lua_topointer(L, value);
        bool repeated = false;
        // Only the tables between the root and this entry are compared. A table reached twice
        // along separate branches is written twice; one that contains itself is left out at the
        // inner occurrence.
        for (const void* p : path) repeated = repeated || p == self;
        if (repeated) {
          keep = false;
        } else {
          child.SetAttribute("V", "T");
          path.push_back(self);
          table_to_element(L, value, child, path);
          path.pop_back();
        }
      } else if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, value))) {
        child.SetAttribute("V", kNumberCode);
        child.InsertEndChild(TiXmlText(number_text(lua_tonumber(L, value)).c_str()));
      } else if (type == LUA_TBOOLEAN) {
        child.SetAttribute("V", "B");
        child.InsertEndChild(TiXmlText(lua_toboolean(L, value) ? "true" : "false"));
      } else if (type == LUA_TSTRING) {
        child.SetAttribute("V", "S");
        child.InsertEndChild(TiXmlText(lua_tostring(L, value)));
      } else {
        keep = false;
      }
      // TinyXML inserts a clone of the node, so the child has to be complete, nested entries
      // included, before this line.
      if (keep) element.InsertEndChild(child);
    }
    // Drops the value and anything above it but keeps the key for lua_next.
    lua_settop(L, value - 1);
  }
}

// Fills the table on top of the stack and leaves it there. Attributes are set first and child
// elements after them, so a child replaces an attribute of the same name, and a later sibling
// replaces an earlier one of the same name.
void element_to_table(lua_State* L, const TiXmlElement& element) {
  luaL_checkstack(L, 4, "xml_to_table");
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    lua_pushstring(L, a->Value());
    lua_setfield(L, -2, a->Name());
  }
  for (const TiXmlElement* child = element.FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    lua_newtable(L);
    element_to_table(L, *child);
    lua_setfield(L, -2, child->Value());
  }
}

}  // namespace

int helper_md5(lua_State* L) {
  // The check runs before any C++ object exists here, because luaL_error does not return.
  if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) luaL_error(L, "md5: invalid parameter");
  MD5 digest(lua_tostring(L, 1));
  std::unique_ptr<char[]> hex = digest.hex_digest();
  lua_pushstring(L, hex ? hex.get() : "");
  return 1;
}

// Both operands are cut to 32-bit signed integers first, and the result is signed too. For example
// 12 and 10 give 8 here and 14 in helper_bit_or.
int helper_bit_and(lua_State* L) {
  lua_pushnumber(L, to_int(L, 1) & to_int(L, 2));
  return 1;
}

int helper_bit_or(lua_State* L) {
  lua_pushnumber(L, to_int(L, 1) | to_int(L, 2));
  return 1;
}

// Returns `count` separate booleans, lowest bit first: bit_extract(5, 4) yields true, false, true,
// false. Without a count it returns 32 values.
int helper_bit_extract(lua_State* L) {
  int32_t value = lua_isnoneornil(L, 1) ? 0 : to_int(L, 1);
  const int32_t count = lua_isnoneornil(L, 2) ? kBitExtractCount : to_int(L, 2);
  if (count <= 0) return 0;
  // The results all live on the Lua stack at once, so a count the stack cannot hold raises a
  // script error here instead of overrunning it.
  luaL_checkstack(L, count, "bit_extract: too many bits");
  for (int32_t i = 0; i < count; ++i) {
    lua_pushboolean(L, value & 1);
    value >>= 1;
  }
  return count;
}

int helper_uncompress(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  size_t len = 0;
  const char* data = lua_tolstring(L, 1, &len);
  // The decompressor's output cap bounds what a script can inflate.
  Decompressor d(data, len, 0);
  if (d.has_failed()) return 0;
  // The explicit length keeps zero bytes in the output, which lua_pushstring would take as the
  // end.
  lua_pushlstring(L, reinterpret_cast<const char*>(d.output.data), d.output.size);
  return 1;
}

int helper_save_global_vars(lua_State* L) {
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return 0;
  // Exactly one string argument selects a file. A path that is refused saves nothing; it does not
  // fall back to the default save below.
  if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TSTRING) {
    // The empty name is no path: it names the registry's own file.
    const std::string path = lua_tostring(L, 1);
    if (!path.empty() && !script_path_allowed(path)) {
      log_line("save_global_vars: path not allowed: " + path, "LuaHelpers", Logger::ERROR_MINOR, 0);
      return 0;
    }
    vars->save(path);
  } else {
    vars->save("");
  }
  return 0;
}

// One proxy table is published under two names. It stays empty because gv_newindex writes to the
// registry and not to the table, and an empty table is what makes Lua consult __index and
// __newindex for ordinary accesses.
void register_global_vars_table(lua_State* L) {
  lua_newtable(L);
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, gv_index);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, gv_newindex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, gv_call);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "global_vars");
  lua_setglobal(L, "GV");
  lua_register(L, "save_global_vars", helper_save_global_vars);
}

int helper_reload_function(lua_State* L) {
  // lua_isstring also accepts numbers, hence the second test. A string names a global function; a
  // function value is used directly.
  if (lua_isstring(L, 1) && !lua_isnumber(L, 1)) {
    lua_getglobal(L, lua_tostring(L, 1));
  } else if (lua_isfunction(L, 1)) {
    lua_pushvalue(L, 1);
  } else {
    log_line(c(13) + "reload_function: Invalid parameter", "LuaHelpers", Logger::INFO, 1019);
    return 0;
  }
  if (!lua_isfunction(L, -1)) return 0;  // a global that is no function
  lua_Debug ar;
  // The ">" makes lua_getinfo take the function from the top of the stack and pop it, so nothing
  // is left to clean up.
  lua_getinfo(L, ">S", &ar);
  if (!ar.source || !*ar.source) {
    log_line(c(13) + "Can't find function source file", "LuaHelpers", Logger::INFO, 1039);
    return 0;
  }
  // Lua marks a chunk loaded from a file with a leading '@'; other chunks have no file to run
  // again. Skipping that character gives the path: "@a.lua" becomes "a.lua".
  if (ar.source[0] != '@') {
    log_line(c(13) + "Function not defined in a script", "LuaHelpers", Logger::INFO, 1036);
    return 0;
  }
  const std::string path = ar.source + 1;
  log_line("Reloading script " + c(16) + path, "LuaHelpers", Logger::INFO, 1025);
  // dofile is looked up as a global, so a hook registered under that name is the one that runs.
  lua_getglobal(L, "dofile");
  lua_pushstring(L, path.c_str());
  if (lua_pcall(L, 1, 1, 0) != 0) {
    report_lua_error(L);
  } else {
    lua_pop(L, 1);
  }
  // This runs after a failed reload as well. A successful call leaves nothing on the stack, so the
  // pop is for a value that is no function or for an error text.
  lua_getglobal(L, "clear_function_cache");
  // Its status is of no interest; an error text is dropped.
  if (!lua_isfunction(L, -1) || lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
  return 0;
}

int helper_copy_table(lua_State* L) {
  const int type = lua_type(L, 1);
  // With one argument a new table becomes the destination at index 2; with two, the caller's table
  // is filled and returned. Both forms continue with exactly two stack slots.
  if (lua_gettop(L) <= 1) {
    if (type != LUA_TTABLE && type != LUA_TUSERDATA) luaL_error(L, "copy_table: table is invalid");
    lua_settop(L, 1);
    lua_newtable(L);
  } else if ((type != LUA_TTABLE && type != LUA_TUSERDATA) || !lua_istable(L, 2)) {
    luaL_error(L, "copy_table: destination table is nil");
  }
  lua_settop(L, 2);
  if (type == LUA_TUSERDATA) {
    // A record (or record view) is written into the destination.
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    // Called directly, not through Lua, so it works in this same stack frame with the source and
    // destination pushed again on top.
    dds_to_table(L);
    return 1;
  }
  lua_newtable(L);  // seen: source table -> copy
  // Registering the top-level pair first makes a self-reference in the source point to the
  // destination: after t.me = t, the copy d has d.me == d.
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_rawset(L, 3);
  copy_into(L, 1, 2, 3);
  lua_settop(L, 2);
  return 1;
}

int helper_table_to_xml(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const bool named = lua_isstring(L, 2) != 0;
  const std::string root_name = named ? lua_tostring(L, 2) : "table";
  lua_settop(L, 1);
  TiXmlDocument doc;
  TiXmlElement root(root_name.c_str());
  // The default root carries the same two attributes as a nested table with a string key; a root
  // named by the script carries none.
  if (!named) {
    root.SetAttribute("I", "S");
    root.SetAttribute("V", "T");
  }
  // The path starts with the root, so an entry that refers back to it is skipped.
  std::vector<const void*> path{lua_topointer(L, 1)};
  table_to_element(L, 1, root, path);
  doc.InsertEndChild(root);
  std::ostringstream out;
  out << doc;
  lua_pushstring(L, out.str().c_str());
  return 1;
}

int helper_xml_to_table(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) luaL_error(L, "xml_to_table: invalid buffer");
  size_t len = 0;
  const char* data = lua_tolstring(L, 1, &len);
  lua_newtable(L);
  TiXmlDocument doc;
  const XmlParseResult parsed = parse_xml(std::string_view(data, len), doc);
  // The result is an empty table, not nil, and no element is visited. Stopping here also limits
  // how deep element_to_table recurses.
  if (parsed.refusal == XmlRefusal::TOO_DEEP) {
    log_line("xml_to_table: refused a document " + parsed.detail, "LuaHelpers", Logger::WARNING, 0);
    return 1;
  }
  // A text that is not well-formed gives what TinyXML read before the error.
  if (const TiXmlElement* root = doc.RootElement()) {
    // The root's own name and attributes are not returned; its child elements become the entries
    // of the result.
    for (const TiXmlElement* child = root->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
      lua_newtable(L);
      element_to_table(L, *child);
      lua_setfield(L, -2, child->Value());
    }
  }
  return 1;
}

int helper_isthread(lua_State* L) {
  // lua_pushthread returns 1 for the main thread, so the script sees true only inside a coroutine.
  const int main = lua_pushthread(L);
  lua_pop(L, 1);
  lua_pushboolean(L, main ? 0 : 1);
  return 1;
}

int helper_random(lua_State* L) {
  const int32_t k = to_int(L, 1);
  // A k of 0 does not call rand(), so it leaves the random sequence where it was.
  lua_pushnumber(L, k == 0 ? 0 : script_number_cast<int32_t>(k * random_fraction()));
  return 1;
}

int helper_frandom(lua_State* L) {
  const int32_t k = to_int(L, 1);
  // For a positive k the result is a fraction from 0 up to but excluding k, where k has already
  // lost its own fractional part.
  lua_pushnumber(L, k == 0 ? 0 : k * random_fraction());
  return 1;
}

int helper_create_timer_event(lua_State* L) {
  auto* event = new TimerEvent(static_cast<const char*>(nullptr), 0u, 0u, 0u);
  script_push_classless<TimerEvent>(L, event, "TimerEvent");
  // Hands the object to Lua's garbage collector, which deletes it once the script no longer refers
  // to it. Native code should not delete it as well.
  tolua_register_gc(L, lua_gettop(L));
  return 1;
}

int helper_get_clock_count(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(read_cycle_counter()));
  return 1;
}

int helper_get_instant_time(lua_State* L) {
  CentralTimer* timer = CentralTimer::get_instance();
  // Without a central timer the script gets 0, not nil, so arithmetic on the result still works.
  lua_pushnumber(L, timer ? static_cast<lua_Number>(timer->get_current_time()) : 0);
  return 1;
}

int helper_get_last_frame_time(lua_State* L) {
  CentralTimer* timer = CentralTimer::get_instance();
  lua_pushnumber(L, timer ? static_cast<lua_Number>(timer->last_delta) : 0);
  return 1;
}

// Picks a key with its numeric value as the weight. With a = 1 and b = 3 the total is 4; if a is
// visited first, r = 0 picks a and r = 1, 2 or 3 picks b. Entries whose value is no number add no
// weight.
int helper_get_random_from_table(lua_State* L) {
  if (!lua_istable(L, 1)) {
    log_line("Error in get_random_from_table", "LuaHelpers", Logger::ERROR_SEVERE, 810);
    return 0;
  }
  lua_settop(L, 1);
  double sum = 0;
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    if (lua_type(L, -1) == LUA_TNUMBER) sum += lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  // The total is rounded down before the draw, so weights that sum to 2.5 are drawn over 2.
  const double total = std::floor(sum);
  const int32_t r =
      total == kNoDrawTotal ? 0 : script_number_cast<int32_t>(total * random_fraction());
  double running = 0;
  lua_pushnil(L);
  // The second pass visits the keys in the same order as the first, since the table is not changed
  // in between.
  while (lua_next(L, 1) != 0) {
    if (lua_type(L, -1) == LUA_TNUMBER) running += lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (running > r) return 1;  // the key
  }
  lua_pushnil(L);
  return 1;
}

int helper_vector_string_to_string(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
  tolua_Error error;
  // The userdata's tolua type is checked before the cast, as tolua_tousertype returns the stored
  // pointer without checking it.
  if (!tolua_isusertype(L, 1, "const vector_string", 0, &error)) return 0;
  const auto* strings = static_cast<const vector_string*>(tolua_tousertype(L, 1, nullptr));
  if (!strings) return 0;
  std::string joined;
  // The separator goes before each string but the first: "a" and "b" give "a, b", and an empty
  // vector gives an empty string.
  for (size_t i = 0; i < strings->size(); ++i) {
    if (i) joined += ", ";
    joined += (*strings)[i];
  }
  lua_pushlstring(L, joined.data(), joined.size());
  return 1;
}

int helper_timestamp(lua_State* L) {
  lua_pushstring(L, get_timestamp_string().c_str());
  return 1;
}

int helper_format_number(lua_State* L) {
  lua_pushstring(L, format_number(lua_tonumber(L, 1)).c_str());
  return 1;
}

int helper_interrupt(lua_State*) {
  return 0;
}
