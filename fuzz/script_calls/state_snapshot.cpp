#include "fuzz/script_calls/state_snapshot.h"

namespace {

// Registry key of the record.
char record_key;

// Fields of the record table.
// ALL maps each object to its entry; LISTS + phase lists a phase's objects
// and entries, alternately.
enum RecordField { ALL = 1, BASIC = 2, GLOBALS = 3, LISTS = 4 };

// Fields of one object's entry.
enum EntryField {
  KIND = 1,
  META = 2,
  COPY = 3,
  ENV = 3,
  SIZE = 4,
  UPVALUE_COUNT = 4,
  FIRST_UPVALUE = 5
};

bool collectable(int type) {
  return type == LUA_TTABLE || type == LUA_TUSERDATA || type == LUA_TFUNCTION ||
         type == LUA_TTHREAD;
}

// Pushes one value of each type whose metatable is shared by all its values.
// Returns how many.
int push_basic_samples(lua_State* L) {
  lua_pushnil(L);
  lua_pushboolean(L, 0);
  lua_pushlightuserdata(L, &record_key);
  lua_pushnumber(L, 0);
  lua_pushliteral(L, "");
  lua_pushcfunction(L, [](lua_State*) { return 0; });
  lua_pushthread(L);
  return 7;
}

// Appends the value at `index` to the work list at `work` when it is an
// object.
void queue(lua_State* L, int work, int index, int& pending) {
  if (!collectable(lua_type(L, index))) return;
  lua_pushvalue(L, index);
  lua_rawseti(L, work, ++pending);
}

// Whether the value at `index` is rawequal to field `field` of the table at
// `table`, where false stands for nil.
bool same_as(lua_State* L, int index, int table, int field) {
  if (index < 0) index += lua_gettop(L) + 1;
  lua_rawgeti(L, table, field);
  const bool same =
      lua_rawequal(L, index, -1) != 0 || (lua_isnil(L, index) && lua_type(L, -1) == LUA_TBOOLEAN);
  lua_pop(L, 1);
  return same;
}

// Pushes field `field` of the table at `table`, nil for false.
void push_field(lua_State* L, int table, int field) {
  lua_rawgeti(L, table, field);
  if (lua_type(L, -1) == LUA_TBOOLEAN) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

bool is_reference_slot(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TNUMBER && lua_tonumber(L, index) >= 1 &&
         lua_tonumber(L, index) == static_cast<lua_Number>(lua_tointeger(L, index));
}

// Gives the table at `table` exactly the keys and values of `copy`, which
// holds `size` keys, but for the key of the record and, with
// `keep_references`, entries under luaL_ref's slots and entries that hold a
// coroutine. Counts the values let go that the collector may free.
void restore_table(lua_State* L, int table, int copy, lua_Integer size, bool keep_references,
                   size_t& changes) {
  // Keys of the copy found with their values: when all are, none is missing.
  lua_Integer kept = 0;
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    if ((lua_touserdata(L, -2) == &record_key && lua_type(L, -2) == LUA_TLIGHTUSERDATA) ||
        (keep_references && (lua_type(L, -1) == LUA_TTHREAD || is_reference_slot(L, -2)))) {
      lua_pop(L, 1);
      continue;
    }
    lua_pushvalue(L, -2);
    lua_rawget(L, copy);
    if (!lua_rawequal(L, -1, -2)) {
      if (collectable(lua_type(L, -2))) ++changes;
      // Changing or clearing a present key keeps the walk valid.
      lua_pushvalue(L, -3);
      lua_insert(L, -2);
      lua_rawset(L, table);
    } else {
      lua_pop(L, 1);
      ++kept;
    }
    lua_pop(L, 1);
  }
  if (kept == size) return;
  lua_pushnil(L);
  while (lua_next(L, copy) != 0) {
    lua_pushvalue(L, -2);
    lua_rawget(L, table);
    const bool missing = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (missing) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, table);
    } else {
      lua_pop(L, 1);
    }
  }
}

// Gives the object at `object` the metatable in field `field` of `entry`.
void restore_metatable(lua_State* L, int object, int entry, int field, size_t& changes) {
  const bool had = lua_getmetatable(L, object) != 0;
  if (!had) lua_pushnil(L);
  const bool same = same_as(L, -1, entry, field);
  lua_pop(L, 1);
  if (same) return;
  push_field(L, entry, field);
  lua_setmetatable(L, object);
  ++changes;
}

void restore_environment(lua_State* L, int object, int entry, size_t& changes) {
  lua_getfenv(L, object);
  const bool same = same_as(L, -1, entry, ENV);
  lua_pop(L, 1);
  if (same) return;
  lua_rawgeti(L, entry, ENV);
  if (lua_istable(L, -1)) {
    lua_setfenv(L, object);
    ++changes;
  } else {
    lua_pop(L, 1);
  }
}

void restore_upvalues(lua_State* L, int object, int entry, size_t& changes) {
  lua_rawgeti(L, entry, UPVALUE_COUNT);
  const int count = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  for (int i = 1; i <= count; ++i) {
    if (!lua_getupvalue(L, object, i)) break;
    lua_rawgeti(L, entry, FIRST_UPVALUE + i - 1);
    if (lua_rawequal(L, -1, -2)) {
      lua_pop(L, 2);
      continue;
    }
    if (collectable(lua_type(L, -2))) ++changes;
    lua_setupvalue(L, object, i);
    lua_pop(L, 1);
  }
}

}  // namespace

void StateSnapshot::take(lua_State* L) {
  lua_pushlightuserdata(L, &record_key);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);

  lua_createtable(L, 3, 0);
  const int record = lua_gettop(L);
  lua_newtable(L);
  const int objects = lua_gettop(L);
  lua_newtable(L);
  const int work = lua_gettop(L);
  int pending = 0;

  lua_pushvalue(L, objects);
  lua_rawseti(L, record, ALL);
  int listed[StateSnapshot::OWNED + 1] = {};
  for (int phase = StateSnapshot::OBJECTS; phase <= StateSnapshot::OWNED; ++phase) {
    lua_newtable(L);
    lua_rawseti(L, record, LISTS + phase);
  }
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_rawseti(L, record, GLOBALS);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  lua_rawseti(L, work, ++pending);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_rawseti(L, work, ++pending);

  lua_newtable(L);
  const int basic = lua_gettop(L);
  const int samples = push_basic_samples(L);
  for (int i = 1; i <= samples; ++i) {
    if (lua_getmetatable(L, basic + i)) {
      queue(L, work, -1, pending);
    } else {
      lua_pushboolean(L, 0);
    }
    lua_rawseti(L, basic, i);
  }
  lua_settop(L, basic);
  lua_rawseti(L, record, BASIC);

  lua_pushvalue(L, LUA_REGISTRYINDEX);
  const int registry = lua_gettop(L);
  lua_getfield(L, registry, "tolua_gc");
  const int owned = lua_gettop(L);

  objects_ = 0;
  while (pending > 0) {
    lua_rawgeti(L, work, pending);
    lua_pushnil(L);
    lua_rawseti(L, work, pending--);
    const int object = lua_gettop(L);
    lua_pushvalue(L, object);
    lua_rawget(L, objects);
    const bool seen = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (seen) {
      lua_pop(L, 1);
      continue;
    }
    lua_newtable(L);
    const int entry = lua_gettop(L);
    const int type = lua_type(L, object);
    int kind = StateSnapshot::OBJECTS;
    if (type == LUA_TTABLE || type == LUA_TUSERDATA) {
      if (lua_getmetatable(L, object)) {
        queue(L, work, -1, pending);
      } else {
        lua_pushboolean(L, 0);
      }
      lua_rawseti(L, entry, META);
    }
    if (type == LUA_TTABLE) {
      if (lua_rawequal(L, object, owned)) {
        kind = StateSnapshot::OWNED;
      } else if (lua_rawequal(L, object, registry)) {
        kind = StateSnapshot::REGISTRY;
      }
      lua_newtable(L);
      const int copy = lua_gettop(L);
      lua_Integer size = 0;
      lua_pushnil(L);
      while (lua_next(L, object) != 0) {
        // The record itself is left out.
        if (lua_rawequal(L, object, registry) && lua_touserdata(L, -2) == &record_key) {
          lua_pop(L, 1);
          continue;
        }
        queue(L, work, -2, pending);
        queue(L, work, -1, pending);
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
        ++size;
      }
      lua_rawseti(L, entry, COPY);
      lua_pushinteger(L, size);
      lua_rawseti(L, entry, SIZE);
    } else if (type == LUA_TUSERDATA || type == LUA_TFUNCTION) {
      lua_getfenv(L, object);
      queue(L, work, -1, pending);
      lua_rawseti(L, entry, ENV);
    }
    if (type == LUA_TFUNCTION) {
      int count = 0;
      while (lua_getupvalue(L, object, count + 1)) {
        queue(L, work, -1, pending);
        lua_rawseti(L, entry, FIRST_UPVALUE + count);
        ++count;
      }
      lua_pushinteger(L, count);
      lua_rawseti(L, entry, UPVALUE_COUNT);
    }
    lua_pushinteger(L, kind);
    lua_rawseti(L, entry, KIND);
    lua_rawgeti(L, record, LISTS + kind);
    lua_pushvalue(L, object);
    lua_rawseti(L, -2, ++listed[kind]);
    lua_pushvalue(L, entry);
    lua_rawseti(L, -2, ++listed[kind]);
    lua_pop(L, 1);
    lua_pushvalue(L, object);
    lua_insert(L, -2);
    lua_rawset(L, objects);
    lua_pop(L, 1);
    ++objects_;
  }
  lua_pop(L, 4);  // tolua_gc, registry, work, objects

  lua_pushlightuserdata(L, &record_key);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

bool StateSnapshot::restore(lua_State* L, Phase phase, size_t& changes, std::string& why) const {
  changes = 0;
  if (lua_gethook(L) || lua_gethookmask(L)) {
    why = "a debug hook is set";
    return false;
  }
  const int base = lua_gettop(L);
  lua_pushlightuserdata(L, &record_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_settop(L, base);
    why = "the record is gone";
    return false;
  }
  const int record = lua_gettop(L);

  lua_rawgeti(L, record, GLOBALS);
  if (!lua_rawequal(L, -1, LUA_GLOBALSINDEX)) {
    lua_replace(L, LUA_GLOBALSINDEX);
    ++changes;
  }
  lua_settop(L, record);

  lua_rawgeti(L, record, BASIC);
  const int basic = lua_gettop(L);
  const int samples = push_basic_samples(L);
  for (int i = 1; i <= samples; ++i) restore_metatable(L, basic + i, basic, i, changes);
  lua_settop(L, record);

  // The registry is put back with the other objects, but for luaL_ref's
  // slots, which the finalizers release, and coroutines a finalizer may
  // still run on (the object watch searches a state through the coroutine
  // it first saw it on): those go in the registry's own phase.
  for (const Phase list_phase : {OBJECTS, REGISTRY, OWNED}) {
    const bool keep_references = phase == OBJECTS && list_phase == REGISTRY;
    if (list_phase != phase && !keep_references) continue;
    lua_rawgeti(L, record, LISTS + static_cast<int>(list_phase));
    const int list = lua_gettop(L);
    const int count = static_cast<int>(lua_objlen(L, list));
    for (int i = 1; i < count; i += 2) {
      lua_rawgeti(L, list, i);
      lua_rawgeti(L, list, i + 1);
      const int object = list + 1;
      const int entry = list + 2;
      switch (lua_type(L, object)) {
        case LUA_TTABLE:
          lua_rawgeti(L, entry, COPY);
          lua_rawgeti(L, entry, SIZE);
          restore_table(L, object, lua_gettop(L) - 1, lua_tointeger(L, -1), keep_references,
                        changes);
          lua_pop(L, 2);
          restore_metatable(L, object, entry, META, changes);
          break;
        case LUA_TUSERDATA:
          restore_metatable(L, object, entry, META, changes);
          restore_environment(L, object, entry, changes);
          break;
        case LUA_TFUNCTION:
          restore_environment(L, object, entry, changes);
          restore_upvalues(L, object, entry, changes);
          break;
        default:
          break;
      }
      lua_settop(L, list);
    }
    lua_settop(L, record);
  }
  lua_settop(L, base);
  return true;
}

size_t StateSnapshot::held_references(lua_State* L) const {
  const int base = lua_gettop(L);
  lua_pushlightuserdata(L, &record_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_settop(L, base);
    return 0;
  }
  lua_rawgeti(L, -1, ALL);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  lua_rawget(L, -2);
  lua_rawgeti(L, -1, COPY);
  const int copy = lua_gettop(L);
  // luaL_ref's free list: slot 0 names the first free slot, each free slot
  // the next.
  lua_newtable(L);
  const int free_slots = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, 0);
  while (lua_type(L, -1) == LUA_TNUMBER) {
    const lua_Integer slot = lua_tointeger(L, -1);
    lua_pop(L, 1);
    lua_rawgeti(L, free_slots, static_cast<int>(slot));
    const bool looped = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (slot <= 0 || looped) break;
    lua_pushboolean(L, 1);
    lua_rawseti(L, free_slots, static_cast<int>(slot));
    lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<int>(slot));
  }
  lua_settop(L, free_slots);
  size_t held = 0;
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) != LUA_TNUMBER || lua_tointeger(L, -1) <= 0) continue;
    lua_pushvalue(L, -1);
    lua_rawget(L, copy);
    const bool recorded = !lua_isnil(L, -1);
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_rawget(L, free_slots);
    const bool free_slot = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!recorded && !free_slot) ++held;
  }
  lua_settop(L, base);
  return held;
}

size_t StateSnapshot::owned_objects(lua_State* L) const {
  const int base = lua_gettop(L);
  lua_pushlightuserdata(L, &record_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
  if (!lua_istable(L, -2) || !lua_istable(L, -1)) {
    lua_settop(L, base);
    return 0;
  }
  const int owned = lua_gettop(L);
  lua_rawgeti(L, owned - 1, ALL);
  lua_pushvalue(L, owned);
  lua_rawget(L, -2);
  lua_rawgeti(L, -1, COPY);
  const int copy = lua_gettop(L);
  size_t count = 0;
  lua_pushnil(L);
  while (lua_next(L, owned) != 0) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_rawget(L, copy);
    if (lua_isnil(L, -1)) ++count;
    lua_pop(L, 1);
  }
  lua_settop(L, base);
  return count;
}
