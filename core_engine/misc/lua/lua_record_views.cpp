#include "core_engine/misc/lua/lua_record_views.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <tolua++.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/record_script_api.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/lua/script_record_loan.h"
#include "core_engine/misc/lua/script_vectors.h"
#include "core_engine/misc/lua/tolua_number.h"

using D = DynamicDataStruct;
using Key = D::VarKey;

namespace {

const char* const kSource = "core_engine/misc/lua_helpers";
constexpr char kRecordMeta[] = "_dds_mt";
constexpr char kVectorMeta[] = "_vec_mt";
constexpr char kAnchors[] = "_dds";

// How a view reaches what it shows.
enum class Reach : int32_t {
  ANCHORED,  // the tolua object kept in its link slot
  FIELD,     // variable `key` of the record view kept in its link slot
  ELEMENT,   // element `index` of the record vector view kept in its link slot
  OWNED,     // its own handle: a copy of a record that no script object holds
  DEAD       // collected
};

// The userdata of both view kinds. It never holds a counted handle of a
// record it shows; only OWNED views own a handle, of a copy nobody else sees.
struct View {
  Reach reach = Reach::DEAD;
  // Slot in the registry table "_dds", or LUA_NOREF.
  int32_t link = LUA_NOREF;
  // Element type code of a vector view (kept here, not looked up by
  // address); -1 for a record view.
  int32_t vector_type = -1;
  int32_t key_kind = Key::NUMBERED;
  int32_t key_id = 0;
  int64_t index = 0;
  D owned;

  // A named key's characters follow the view in its userdata.
  const char* name() const { return reinterpret_cast<const char*>(this + 1); }
  Key key() const { return key_kind == Key::NAMED ? Key(name()) : Key(key_id); }
};

// What a view shows right now: a record, or a vector of `type`.
struct Target {
  D* record = nullptr;
  void* vector = nullptr;
  int32_t type = -1;
};

int absolute(lua_State* L, int index) {
  return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

void push_anchors(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kAnchors);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kAnchors);
}

void push_link(lua_State* L, const View& view) {
  push_anchors(L);
  lua_rawgeti(L, -1, view.link);
  lua_remove(L, -2);
}

// The view at `index` when its metatable is `meta`, else null. A userdata
// too short for a view is none, whatever metatable a script gave it.
View* to_view(lua_State* L, int index, const char* meta) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(View) ||
      !lua_getmetatable(L, index)) {
    return nullptr;
  }
  lua_getfield(L, LUA_REGISTRYINDEX, meta);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same ? static_cast<View*>(lua_touserdata(L, index)) : nullptr;
}

// Pushes a new view; `parent` (0 for none) is kept in its link slot.
View* push_view(lua_State* L, const char* meta, Reach reach, int32_t vector_type, int parent,
                const Key* key = nullptr, int64_t index = 0) {
  parent = parent ? absolute(L, parent) : 0;
  luaL_checkstack(L, 4, "views");
  const size_t name_size = key && key->kind == Key::NAMED ? std::strlen(key->name) + 1 : 0;
  // The name is copied before anything else can run.
  std::string name = name_size ? std::string(key->name) : std::string();
  void* memory = lua_newuserdata(L, sizeof(View) + name_size);
  View* view = new (memory) View;
  view->vector_type = vector_type;
  view->index = index;
  if (key) {
    view->key_kind = key->kind;
    view->key_id = key->id;
    if (name_size) std::memcpy(static_cast<char*>(memory) + sizeof(View), name.c_str(), name_size);
  }
  lua_getfield(L, LUA_REGISTRYINDEX, meta);
  lua_setmetatable(L, -2);
  if (parent) {
    push_anchors(L);
    lua_pushvalue(L, parent);
    view->link = luaL_ref(L, -2);
    lua_pop(L, 1);
  }
  // Only now is the view complete; until here a collection sees it DEAD.
  view->reach = reach;
  return view;
}

int fail(lua_State* L, const View& view) {
  return luaL_error(L, view.vector_type < 0 ? "dds: the viewed record no longer exists"
                                            : "vec: the viewed vector no longer exists");
}

void* vector_of(D::Var& value, int32_t type) {
  switch (type) {
    case D::T_INT_ARRAY:
      return &std::get<D::T_INT_ARRAY>(value.value);
    case D::T_STRING_ARRAY:
      return &std::get<D::T_STRING_ARRAY>(value.value);
    case D::T_FLOAT_ARRAY:
      return &std::get<D::T_FLOAT_ARRAY>(value.value);
    case D::T_DDS_ARRAY:
      return &std::get<D::T_DDS_ARRAY>(value.value);
    case D::T_SHORT_INT_ARRAY:
      return &std::get<D::T_SHORT_INT_ARRAY>(value.value);
    case D::T_BOOL_ARRAY:
      return &std::get<D::T_BOOL_ARRAY>(value.value);
    case D::T_DOUBLE_ARRAY:
      return &std::get<D::T_DOUBLE_ARRAY>(value.value);
    default:
      return nullptr;
  }
}

bool is_view_vector_type(int32_t type) {
  switch (type) {
    case D::T_INT_ARRAY:
    case D::T_STRING_ARRAY:
    case D::T_FLOAT_ARRAY:
    case D::T_DDS_ARRAY:
    case D::T_SHORT_INT_ARRAY:
    case D::T_BOOL_ARRAY:
    case D::T_DOUBLE_ARRAY:
      return true;
    default:
      return false;
  }
}

// Looks what the view at `index` shows up again from its anchored root.
// With `write`, every record on the way is made private first, so a change
// reaches this record only and not the copies that share its body.
Target resolve(lua_State* L, int index, bool write) {
  std::vector<View*> chain{static_cast<View*>(lua_touserdata(L, index))};
  // Parents stay alive through their children's link slots.
  while (chain.back()->reach == Reach::FIELD || chain.back()->reach == Reach::ELEMENT) {
    push_link(L, *chain.back());
    View* parent = static_cast<View*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!parent) fail(L, *chain.front());
    chain.push_back(parent);
  }
  const View& root = *chain.back();
  Target target;
  if (root.reach == Reach::OWNED) {
    target.record = &chain.back()->owned;
  } else if (root.reach == Reach::ANCHORED) {
    push_link(L, root);
    // A deleted object's box is emptied, so this gives null, not freed memory.
    void* object = script_box_object(L, -1);
    lua_pop(L, 1);
    if (!object) fail(L, *chain.front());
    if (root.vector_type < 0) {
      target.record = static_cast<D*>(object);
    } else {
      target.vector = object;
      target.type = root.vector_type;
    }
  } else {
    fail(L, *chain.front());
  }
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    const View& step = **it;
    if (step.reach == Reach::FIELD) {
      const Key key = step.key();
      const int32_t want = step.vector_type < 0 ? D::T_DDS : step.vector_type;
      const D::Var* found = target.record ? target.record->lookup(key) : nullptr;
      if (!found || found->type() != want) fail(L, *chain.front());
      D::Var& value = write ? target.record->get_or_create_var(key) : const_cast<D::Var&>(*found);
      target = Target();
      if (want == D::T_DDS) {
        target.record = &std::get<D::T_DDS>(value.value);
      } else {
        target.vector = vector_of(value, want);
        target.type = want;
      }
    } else {
      auto* items =
          target.type == D::T_DDS_ARRAY ? static_cast<std::vector<D>*>(target.vector) : nullptr;
      if (!items || step.index < 0 || static_cast<uint64_t>(step.index) >= items->size()) {
        fail(L, *chain.front());
      }
      target = Target();
      target.record = &(*items)[static_cast<size_t>(step.index)];
    }
  }
  return target;
}

// Calls f with the target's vector as its real type; false for a type no
// view handles.
template <typename F>
bool with_vector(const Target& t, F&& f) {
  switch (t.type) {
    case D::T_INT_ARRAY:
      f(*static_cast<std::vector<int32_t>*>(t.vector));
      return true;
    case D::T_STRING_ARRAY:
      f(*static_cast<std::vector<std::string>*>(t.vector));
      return true;
    case D::T_FLOAT_ARRAY:
      f(*static_cast<std::vector<float>*>(t.vector));
      return true;
    case D::T_DDS_ARRAY:
      f(*static_cast<std::vector<D>*>(t.vector));
      return true;
    case D::T_SHORT_INT_ARRAY:
      f(*static_cast<std::vector<int16_t>*>(t.vector));
      return true;
    case D::T_BOOL_ARRAY:
      f(*static_cast<std::vector<bool>*>(t.vector));
      return true;
    case D::T_DOUBLE_ARRAY:
      f(*static_cast<std::vector<double>*>(t.vector));
      return true;
    default:
      return false;
  }
}

// Element count, or -1 for a type no view handles.
int64_t vector_size(const Target& t) {
  int64_t size = -1;
  with_vector(t, [&](auto& items) { size = static_cast<int64_t>(items.size()); });
  return size;
}

// One variable of the record shown by the view at `parent`, named `key`.
void push_var_value(lua_State* L, const D::Var& value, int parent, const Key& key) {
  const int32_t type = value.type();
  switch (type) {
    case D::T_INT:
    case D::T_SHORT_INT:
    case D::T_FLOAT:
    case D::T_DOUBLE:
      lua_pushnumber(L, value.to_double());
      return;
    case D::T_BOOL:
      lua_pushboolean(L, value.to_bool() ? 1 : 0);
      return;
    case D::T_STRING: {
      const std::string& text = std::get<D::T_STRING>(value.value);
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    case D::T_POINTER:
      lua_pushlightuserdata(L, value.to_pointer());
      return;
    case D::T_DATA:
      lua_pushlightuserdata(L, std::get<D::T_DATA>(value.value).bytes.get());
      return;
    case D::T_DDS:
      push_view(L, kRecordMeta, Reach::FIELD, -1, parent, &key);
      return;
    default:
      if (is_view_vector_type(type)) {
        push_view(L, kVectorMeta, Reach::FIELD, type, parent, &key);
      } else {
        lua_pushnil(L);
      }
      return;
  }
}

// Element i of the vector shown by the view at `view_index`.
void push_element(lua_State* L, const Target& t, size_t i, int view_index) {
  with_vector(t, [&](auto& items) {
    using E = typename std::decay_t<decltype(items)>::value_type;
    if constexpr (std::is_same_v<E, std::string>) {
      lua_pushlstring(L, items[i].data(), items[i].size());
    } else if constexpr (std::is_same_v<E, bool>) {
      lua_pushboolean(L, items[i] ? 1 : 0);
    } else if constexpr (std::is_same_v<E, D>) {
      push_view(L, kRecordMeta, Reach::ELEMENT, -1, view_index, nullptr, static_cast<int64_t>(i));
    } else {
      lua_pushnumber(L, static_cast<lua_Number>(items[i]));
    }
  });
}

// A tolua record at `index`, or null.
D* to_tolua_record(lua_State* L, int index) {
  tolua_Error error;
  if (lua_type(L, index) != LUA_TUSERDATA ||
      !tolua_isusertype(L, index, "const DynamicDataStruct", 0, &error)) {
    return nullptr;
  }
  return static_cast<D*>(tolua_tousertype(L, index, nullptr));
}

std::string tolua_name(lua_State* L, int index) {
  tolua_typename(L, index);
  std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return name;
}

// The vector type code of a tolua vector type name, or -1.
int32_t vector_code(std::string name) {
  if (name.rfind("const ", 0) == 0) name.erase(0, 6);
  static const struct {
    const char* name;
    int32_t code;
  } kinds[] = {{"vector_int", D::T_INT_ARRAY},
               {"vector_string", D::T_STRING_ARRAY},
               {"vector_float", D::T_FLOAT_ARRAY},
               {"vector_dds", D::T_DDS_ARRAY},
               {"vector_short_int", D::T_SHORT_INT_ARRAY},
               {"vector_bool", D::T_BOOL_ARRAY},
               {"vector_double", D::T_DOUBLE_ARRAY}};
  for (const auto& kind : kinds) {
    if (name == kind.name) return kind.code;
  }
  return -1;
}

// Stores a copy of the array `source` under `key` in the record shown by
// the view at stack position 1.
void store_vector_copy(lua_State* L, const Key& key, const Target& source) {
  with_vector(source, [&](auto& items) {
    using E = typename std::decay_t<decltype(items)>::value_type;
    // Copied before the target is looked up: making the target private may
    // move the vector `items` refers to.
    const std::vector<E> copy = items;
    D& record = *resolve(L, 1, true).record;
    if constexpr (std::is_same_v<E, int32_t>) {
      record.set_int_array_var(key, &copy);
    } else if constexpr (std::is_same_v<E, std::string>) {
      record.set_string_array_var(key, &copy);
    } else if constexpr (std::is_same_v<E, float>) {
      record.set_float_array_var(key, &copy);
    } else if constexpr (std::is_same_v<E, D>) {
      record.set_dynamic_data_struct_array_var(key, &copy);
    } else if constexpr (std::is_same_v<E, int16_t>) {
      record.set_short_int_array_var(key, &copy);
    } else if constexpr (std::is_same_v<E, bool>) {
      record.set_bool_array_var(key, &copy);
    } else {
      record.set_double_array_var(key, &copy);
    }
  });
}

// ---- record view metamethods ----

int record_index(lua_State* L) {
  luaL_checkudata(L, 1, kRecordMeta);
  const Target t = resolve(L, 1, false);
  Key key(0);
  const D::Var* value = script_to_var_key(L, 2, key) ? t.record->lookup(key) : nullptr;
  if (!value) {
    lua_pushnil(L);
    return 1;
  }
  push_var_value(L, *value, 1, key);
  return 1;
}

// A table with a metatable (on top of the stack) at value position 3: a
// typed number (int, short_int, float) is stored; anything else is not.
void store_typed(lua_State* L, D& record, const Key& key) {
  lua_rawgeti(L, -1, 1);
  if (lua_type(L, -1) == LUA_TNUMBER) {
    const int32_t code = script_number_cast<int32_t>(lua_tonumber(L, -1));
    lua_rawgeti(L, 3, 1);
    const double x = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (code == D::T_SHORT_INT) {
      record.set_short_int_var(key, script_number_cast<int16_t>(x));
    } else if (code == D::T_FLOAT) {
      record.set_float_var(key, script_number_cast<float>(x));
    } else if (code == D::T_INT) {
      record.set_int_var(key, script_number_cast<int32_t>(x));
    }
  }
  lua_pop(L, 1);
}

int record_newindex(lua_State* L) {
  luaL_checkudata(L, 1, kRecordMeta);
  lua_settop(L, 3);
  resolve(L, 1, false);  // a stale view fails before anything runs
  Key key(0);
  if (!script_to_var_key(L, 2, key)) return 0;
  // Values that need script code or another view are made first; the target
  // is looked up afterwards, as that code may change it.
  switch (lua_type(L, 3)) {
    case LUA_TNIL: {
      D& record = *resolve(L, 1, true).record;
      if (record.lookup(key)) record.delete_var(key);
      return 0;
    }
    case LUA_TBOOLEAN:
      resolve(L, 1, true).record->set_bool_var(key, lua_toboolean(L, 3) != 0);
      return 0;
    case LUA_TNUMBER:
      resolve(L, 1, true).record->set_double_var(key, lua_tonumber(L, 3));
      return 0;
    case LUA_TSTRING:
      resolve(L, 1, true).record->set_str_var(key, lua_tostring(L, 3));
      return 0;
    case LUA_TTABLE: {
      if (lua_getmetatable(L, 3)) {
        D& record = *resolve(L, 1, true).record;
        store_typed(L, record, key);
        lua_pop(L, 1);
        return 0;
      }
      D nested;
      fill_record_from_table(L, 3, nested, false);
      resolve(L, 1, true).record->set_dynamic_data_struct_var(key, &nested);
      return 0;
    }
    case LUA_TUSERDATA: {
      if (to_view(L, 3, kRecordMeta)) {
        const D shared(*resolve(L, 3, false).record);
        resolve(L, 1, true).record->set_dynamic_data_struct_var(key, &shared);
        return 0;
      }
      if (to_view(L, 3, kVectorMeta)) {
        store_vector_copy(L, key, resolve(L, 3, false));
        return 0;
      }
      if (!lua_getmetatable(L, 3)) return 0;
      lua_pop(L, 1);
      const std::string name = tolua_name(L, 3);
      // Null for userdata that is no bound object (a proxy, a library
      // handle, one too short to hold a pointer) and for emptied boxes.
      void* object = script_box_object(L, 3);
      D& record = *resolve(L, 1, true).record;
      if (vector_code(name) >= 0 && !object) return 0;
      if (name == "vector_int") {
        const vector_int copy = *static_cast<vector_int*>(object);
        record.set_int_array_var(key, &copy);
      } else if (name == "vector_float") {
        const vector_float copy = *static_cast<vector_float*>(object);
        record.set_float_array_var(key, &copy);
      } else if (name == "vector_double") {
        const vector_double copy = *static_cast<vector_double*>(object);
        record.set_double_array_var(key, &copy);
      } else if (name == "vector_string") {
        const vector_string copy = *static_cast<vector_string*>(object);
        record.set_string_array_var(key, &copy);
      } else {
        if (Logger::instance) {
          Logger::instance->log(("Unknown userdata in dds_set: " + name).c_str(), "", "lua_helpers",
                                Logger::WARNING, kSource, 1291);
        }
        record.set_pointer_var(key, object);
      }
      return 0;
    }
    case LUA_TTHREAD:
      resolve(L, 1, true).record->set_pointer_var(key, lua_tothread(L, 3));
      return 0;
    default:
      return 0;
  }
}

template <const char* Meta>
int view_gc(lua_State* L) {
  View* view = static_cast<View*>(luaL_checkudata(L, 1, Meta));
  // A script may call __gc itself: the second call finds the view DEAD.
  view->reach = Reach::DEAD;
  if (view->link != LUA_NOREF) {
    push_anchors(L);
    luaL_unref(L, -1, view->link);
    view->link = LUA_NOREF;
    lua_pop(L, 1);
  }
  view->owned.clear();
  return 0;
}

// ---- vector view metamethods ----

// Index i (1-based) as a 0-based position; false when out of range.
bool position(lua_State* L, int index, int64_t size, size_t& at) {
  const int64_t i = script_number_cast<int64_t>(lua_tonumber(L, index) - 1.0);
  if (i < 0 || i >= size) return false;
  at = static_cast<size_t>(i);
  return true;
}

int vector_index(lua_State* L) {
  luaL_checkudata(L, 1, kVectorMeta);
  const Target t = resolve(L, 1, false);
  size_t at = 0;
  if (lua_type(L, 2) != LUA_TNUMBER || !position(L, 2, vector_size(t), at)) {
    lua_pushnil(L);
    return 1;
  }
  push_element(L, t, at, 1);
  return 1;
}

int vector_newindex(lua_State* L) {
  luaL_checkudata(L, 1, kVectorMeta);
  lua_settop(L, 3);
  const Target before = resolve(L, 1, false);
  if (lua_type(L, 2) != LUA_TNUMBER || vector_size(before) < 0) return 0;
  size_t at = 0;
  if (!position(L, 2, vector_size(before), at)) {
    return luaL_error(L, "std::vector index out of range");
  }
  // A record element's new value is made first (filling runs script code).
  D record;
  bool have_record = false;
  if (before.type == D::T_DDS_ARRAY) {
    if (lua_istable(L, 3)) {
      fill_record_from_table(L, 3, record, false);
      have_record = true;
    } else if (to_view(L, 3, kRecordMeta)) {
      record = *resolve(L, 3, false).record;
      have_record = true;
    } else {
      return 0;
    }
  }
  const Target t = resolve(L, 1, true);
  if (!position(L, 2, vector_size(t), at)) return luaL_error(L, "std::vector index out of range");
  with_vector(t, [&](auto& items) {
    using E = typename std::decay_t<decltype(items)>::value_type;
    if constexpr (std::is_same_v<E, std::string>) {
      if (lua_isstring(L, 3)) {
        size_t len = 0;
        const char* text = lua_tolstring(L, 3, &len);
        items[at].assign(text, len);
      }
    } else if constexpr (std::is_same_v<E, bool>) {
      items[at] = lua_toboolean(L, 3) != 0;
    } else if constexpr (std::is_same_v<E, D>) {
      if (have_record) items[at] = record;
    } else {
      items[at] = script_number_cast<E>(lua_tonumber(L, 3));
    }
  });
  return 0;
}

int vector_len(lua_State* L) {
  luaL_checkudata(L, 1, kVectorMeta);
  const int64_t size = vector_size(resolve(L, 1, false));
  if (size < 0) {
    lua_pushnil(L);
  } else {
    lua_pushnumber(L, static_cast<lua_Number>(size));
  }
  return 1;
}

int vector_call(lua_State*) {
  return 0;
}

int view_pairs(lua_State* L) {
  lua_settop(L, 1);
  if (lua_getmetatable(L, 1)) {
    const char* metas[] = {kRecordMeta, kVectorMeta};
    for (int i = 0; i < 2; ++i) {
      lua_getfield(L, LUA_REGISTRYINDEX, metas[i]);
      const bool same = lua_rawequal(L, -1, -2) != 0;
      lua_pop(L, 1);
      if (same) {
        lua_pushvalue(L, lua_upvalueindex(i + 1));
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        return 3;
      }
    }
    lua_pop(L, 1);
  }
  lua_pushvalue(L, lua_upvalueindex(3));
  lua_pushvalue(L, 1);
  lua_call(L, 1, 3);
  return 3;
}

}  // namespace

// ---- globals ----

int view_get_vars(lua_State* L) {
  const int n = lua_gettop(L);
  D* record = nullptr;
  const bool by_address = lua_type(L, 1) == LUA_TLIGHTUSERDATA;
  if (by_address) {
    // Only an address that native code lent as a record's: a data block's
    // address or a stored pointer is not one.
    if (!ScriptRecordLoan::is_lent(lua_touserdata(L, 1))) return 0;
    record = static_cast<D*>(lua_touserdata(L, 1));
  } else if (n >= 1) {
    record = to_tolua_record(L, 1);
  }
  if (!record) return 0;
  luaL_checkstack(L, n + 4, "get_vars");
  int root = 0;  // a view anchored to argument 1, made when first needed
  for (int i = 2; i <= n; ++i) {
    Key key(0);
    if (lua_type(L, i) == LUA_TNUMBER) {
      key = Key(script_number_cast<int32_t>(lua_tonumber(L, i)));
    } else if (lua_type(L, i) == LUA_TSTRING) {
      key = Key(lua_tostring(L, i));
    } else {
      lua_pushnil(L);
      continue;
    }
    const D::Var* value = record->lookup(key);
    switch (value ? value->type() : D::T_UNKNOWN) {
      case D::T_INT:
      case D::T_SHORT_INT:
      case D::T_FLOAT:
      case D::T_DOUBLE:
        lua_pushnumber(L, value->to_double());
        break;
      case D::T_STRING: {
        const std::string& text = std::get<D::T_STRING>(value->value);
        lua_pushlstring(L, text.data(), text.size());
        break;
      }
      case D::T_DATA: {
        const auto& block = std::get<D::T_DATA>(value->value);
        lua_pushlstring(L, reinterpret_cast<const char*>(block.bytes.get()),
                        block.bytes ? static_cast<size_t>(block.size) : 0);
        break;
      }
      case D::T_BOOL:
        lua_pushboolean(L, value->to_bool() ? 1 : 0);
        break;
      case D::T_DDS:
        if (by_address) {
          // Nothing anchors a record given by address: the view shows a
          // copy of the nested record instead of pointing into it.
          const D copy = std::get<D::T_DDS>(value->value);
          push_view(L, kRecordMeta, Reach::OWNED, -1, 0)->owned = copy;
        } else {
          if (!root) {
            push_view(L, kRecordMeta, Reach::ANCHORED, -1, 1);
            lua_insert(L, n + 1);
            root = n + 1;
          }
          push_view(L, kRecordMeta, Reach::FIELD, -1, root, &key);
        }
        break;
      default:
        lua_pushnil(L);
        break;
    }
  }
  return n - 1;
}

int view_dds(lua_State* L) {
  if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TUSERDATA || !to_tolua_record(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  push_view(L, kRecordMeta, Reach::ANCHORED, -1, 1);
  return 1;
}

int view_undds(lua_State* L) {
  View* view = lua_gettop(L) >= 1 ? to_view(L, 1, kRecordMeta) : nullptr;
  if (!view) {
    lua_pushnil(L);
    return 1;
  }
  const D* record = resolve(L, 1, false).record;
  if (view->reach == Reach::ANCHORED) {
    push_link(L, *view);
    return 1;
  }
  // A nested record has no object of its own that could be handed out
  // safely; the script gets its own handle sharing the record's body.
  auto* copy = script_new(L, new D(*record));
  script_push_usertype(L, copy, "DynamicDataStruct");
  tolua_register_gc(L, lua_gettop(L));
  return 1;
}

int view_dds_next(lua_State* L) {
  luaL_checkudata(L, 1, kRecordMeta);
  lua_settop(L, 2);
  // A counted handle for the walk only: iteration needs a non-const record.
  D held(*resolve(L, 1, false).record);
  D::iterator it;
  if (lua_isnil(L, 2)) {
    it = held.empty() ? held.end() : held.begin();
  } else {
    Key key(0);
    if (!script_to_var_key(L, 2, key)) {
      lua_pushnil(L);
      return 1;
    }
    it = held.find(key);
    if (it != held.end()) ++it;
  }
  if (it == held.end()) {
    lua_pushnil(L);
    return 1;
  }
  const Key key = it.key();
  script_push_var_key(L, key);
  push_var_value(L, it.value(), 1, key);
  return 2;
}

int view_vec_next(lua_State* L) {
  luaL_checkudata(L, 1, kVectorMeta);
  lua_settop(L, 2);
  const Target t = resolve(L, 1, false);
  const int64_t i = lua_isnil(L, 2) ? 0 : script_number_cast<int64_t>(lua_tonumber(L, 2));
  const int64_t size = vector_size(t);
  if (i < 0 || i + 1 > size) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushnumber(L, static_cast<lua_Number>(i + 1));
  push_element(L, t, static_cast<size_t>(i), 1);
  return 2;
}

int view_vec(lua_State* L) {
  if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TUSERDATA) {
    lua_pushnil(L);
    return 1;
  }
  const int32_t code = vector_code(tolua_name(L, 1));
  if (code < 0) {
    lua_pushnil(L);
    return 1;
  }
  push_view(L, kVectorMeta, Reach::ANCHORED, code, 1);
  return 1;
}

void register_record_view_metatable(lua_State* L) {
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, view_gc<kRecordMeta>);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, record_index);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, record_newindex);
  lua_setfield(L, -2, "__newindex");
  lua_setfield(L, LUA_REGISTRYINDEX, kRecordMeta);
}

void register_view_iteration(lua_State* L) {
  lua_pushcfunction(L, view_dds_next);
  lua_pushcfunction(L, view_vec_next);
  lua_getglobal(L, "pairs");
  lua_pushcclosure(L, view_pairs, 3);
  lua_setglobal(L, "pairs");
  lua_register(L, "dds_next", view_dds_next);
  lua_register(L, "vec_next", view_vec_next);
  lua_register(L, "vec", view_vec);
}

void register_vector_view_metatable(lua_State* L) {
  lua_createtable(L, 0, 6);
  const luaL_Reg methods[] = {{"__index", vector_index},
                              {"__newindex", vector_newindex},
                              {"__call", vector_call},
                              {"__len", vector_len},
                              {"__gc", view_gc<kVectorMeta>}};
  for (const luaL_Reg& m : methods) {
    lua_pushcfunction(L, m.func);
    lua_setfield(L, -2, m.name);
  }
  // Kept for scripts that look at it; views carry their own element type.
  lua_newtable(L);
  lua_setfield(L, -2, "vec_type");
  lua_setfield(L, LUA_REGISTRYINDEX, kVectorMeta);
}

const DynamicDataStruct* record_view_target(lua_State* L, int index) {
  index = absolute(L, index);
  if (!to_view(L, index, kRecordMeta)) return nullptr;
  return resolve(L, index, false).record;
}
