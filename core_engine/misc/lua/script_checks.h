#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>

#include <lua.hpp>

#include <tolua++.h>

#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/lua/script_ownership.h"

// Checks that the generator's hooks put before each engine call, and the
// helpers the generated code names. Containers are the types with size().

template <typename C>
concept ScriptSized = requires(const C& c) {
  { c.size() } -> std::convertible_to<std::size_t>;
};

[[noreturn]] void script_raise_index(lua_State* L, int64_t index, std::size_t size);
[[noreturn]] void script_raise_empty(lua_State* L);
[[noreturn]] void script_raise_size(lua_State* L, int64_t size);
// A C++ exception of an engine call, as a Lua error with its text.
[[noreturn]] void script_raise_exception(lua_State* L, const std::exception& e);

// Index operators of containers: the index must name an element.
template <typename C, typename I>
void script_check_index(lua_State* L, const C& c, I index) {
  if constexpr (ScriptSized<C>) {
    const auto i = static_cast<int64_t>(index);
    if (i < 0 || static_cast<uint64_t>(i) >= c.size()) script_raise_index(L, i, c.size());
  }
}

// back() of a container needs an element.
template <typename C>
void script_check_back(lua_State* L, const C& c) {
  if constexpr (ScriptSized<C>) {
    if (c.size() == 0) script_raise_empty(L);
  }
}

// resize(n) of a container needs n >= 0.
template <typename C, typename N>
void script_check_resize(lua_State* L, const C&, N n) {
  if constexpr (ScriptSized<C>) {
    if (static_cast<int64_t>(n) < 0) script_raise_size(L, static_cast<int64_t>(n));
  }
}

// A value stored through an index operator; types that can contain their
// container override this (see the record bindings).
template <typename C, typename V>
void script_guard_store(C&, V&) {}

// tolua_isusertype, answered at once for a box of exactly `type` or of
// the class whose const form `type` names (every class is a specialisation
// of its const form); anything else goes to tolua_isusertype's search of
// the class's bases.
int script_is_usertype(lua_State* L, int index, const char* type, int def, tolua_Error* error);

// tolua_isusertype for object parameters: a box that `delete` or the engine
// emptied fails the check like a value of another type, so the call raises
// the argument error instead of passing a null reference on.
int script_is_live_usertype(lua_State* L, int index, const char* type, int def, tolua_Error* error);

// tolua_isusertype for values the engine reads out of tables and results,
// at any index: the check pushes while it looks through the class's bases,
// so a position counted from the top would then name another value, and for
// a userdata with a metatable of no class it leaves values behind. This one
// takes the position as it was and leaves the stack as it found it.
bool script_is_usertype_at(lua_State* L, int index, const char* type);

// tolua_usertype, and a base table for the type's read-only form too:
// tolua++ reads that table when it pushes an address it has pushed before,
// and without one (a type no class registers) it corrupts the stack.
void script_register_usertype(lua_State* L, const char* type);

template <typename T>
int script_collect_classless(lua_State* L) {
  script_delete(L, static_cast<T*>(tolua_tousertype(L, 1, nullptr)));
  return 0;
}

// Gives the ".seti" entry of class `type` to "const `type`" as well.
void script_share_index_write(lua_State* L, const char* type);

// Installs `collector` for objects pushed under `type` unless a class
// registered one.
void script_ensure_collector(lua_State* L, const char* type, lua_CFunction collector);

// Push function of types without a class table: a copy that Lua owns is
// freed with delete, like the objects of bound classes.
template <typename T>
void script_push_classless(lua_State* L, void* object, const char* type) {
  script_push_usertype(L, object, type);
  script_ensure_collector(L, type, &script_collect_classless<T>);
}
