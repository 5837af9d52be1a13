/*
 * Decides which GUI objects a script may delete and supplies widget class names to the guarded
 * built-ins. Refusals go through luaL_error, which does not return, so code after it runs only for
 * permitted cases.
 */
#include "core_engine/gui/scripting/gui_script_ownership.h"

#include <cxxabi.h>
#include <lauxlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "core_engine/misc/lua/script_builtin_guards.h"

#include "core_engine/gui/widgets/screen.h"

void script_delete(lua_State* L, Skin* p) {
  if (p == nullptr) return;
  if (!script_is_owned(L, p)) luaL_error(L, "skin in use");
  script_delete_object<Skin>(L, p);
}

void script_delete(lua_State* L, EventImportBase* p) {
  luaL_error(L, "the input dispatcher belongs to the program");
}

void script_refuse_part_delete(lua_State* L, const Widget* widget) {
  if (!widget->is_part()) return;
  // The screen is tested first to get its own message; other parts fall through to the general
  // one.
  if (dynamic_cast<const Screen*>(widget) != nullptr) {
    luaL_error(L, "delete: the screen belongs to the program");
  }
  luaL_error(L, "delete: cannot delete a part of another widget");
}

namespace {

// A widget's class name, for boxes of Widget and the classes below it
// (all of them single inheritance over GUI::Object: the box holds the
// widget's own address).
std::string widget_type_name(lua_State* L, const void* object, const char* box_type) {
  luaL_getmetatable(L, box_type);
  lua_pushstring(L, "tolua_super");
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool widget = std::string(box_type) == "Widget";
  if (!widget && lua_istable(L, -1) && lua_istable(L, -2)) {
    // Looks up the metatable's entry in tolua_super, where a true "Widget" field marks a class
    // below Widget.
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "Widget");
      widget = lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  // This has to precede the cast, since typeid reads the object as a Widget.
  if (!widget) return "";
  // Dereferencing gives the dynamic type, so a Button in a "Widget" box is named "Button".
  const char* mangled = typeid(*static_cast<const Widget*>(object)).name();
  int status = 0;
  // The demangled name is allocated with malloc, hence the free deleter.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string();
}

}  // namespace

void script_guard_gui_builtins(lua_State* L) {
  script_set_dynamic_type_name(&widget_type_name);
  // Entries that take a style box name it so.
  script_add_cast_alias(L, "Drawable::StyleBox", "StyleBox");
  script_guard_builtins(L);
}
