/*
 * Keeps script boxes in step with values stored inside records and record vectors. The forgetting
 * functions start a list of pending records; forget_pending takes them off one by one and hands
 * their variables to forget_value, which empties boxes and queues the records nested in them. They
 * must run while the storage can still be read, whereas script_follow_elements runs after a move
 * and rewrites tolua++'s box table itself.
 */
#include "core_engine/misc/lua/script_record_parts.h"

#include <algorithm>
#include <vector>

#include "core_engine/misc/lua/script_ownership.h"

namespace {

using D = DynamicDataStruct;

// The vector type name scripts see for an array variable, or null.
const char* vector_type_name(int32_t type) {
  switch (type) {
    case D::T_INT_ARRAY:
      return "vector_int";
    case D::T_SHORT_INT_ARRAY:
      return "vector_short_int";
    case D::T_FLOAT_ARRAY:
      return "vector_float";
    case D::T_DOUBLE_ARRAY:
      return "vector_double";
    case D::T_BOOL_ARRAY:
      return "vector_bool";
    case D::T_STRING_ARRAY:
      return "vector_string";
    case D::T_POINTER_ARRAY:
      return "vector_ptr";
    case D::T_DDS_ARRAY:
      return "vector_dds";
    default:
      return nullptr;
  }
}

// Records whose storage goes with the one being forgotten, walked without
// recursion.
using Pending = std::vector<const D*>;

void forget_record(lua_State* L, const D& record, Pending& pending) {
  script_clear_box_of(L, &record, "DynamicDataStruct");
  // The handle goes with its owner, so its box is emptied even when the body is shared; the
  // contents are queued only if no other record keeps that body.
  if (!record.shares_body()) pending.push_back(&record);
}

void forget_value(lua_State* L, const D::Var& value, Pending& pending) {
  if (const auto* nested = std::get_if<D::T_DDS>(&value.value)) {
    forget_record(L, *nested, pending);
    return;
  }
  const char* vector_type = vector_type_name(value.type());
  if (!vector_type) return;
  // Every array alternative is a vector; its address is the box's.
  std::visit([&](const auto& stored) { script_clear_box_of(L, &stored, vector_type); },
             value.value);
  // Elements have boxes of their own, keyed by element address, so emptying the vector's box is
  // not enough.
  if (const auto* records = std::get_if<D::T_DDS_ARRAY>(&value.value)) {
    for (const D& element : *records) forget_record(L, element, pending);
  }
}

void forget_pending(lua_State* L, Pending& pending) {
  while (!pending.empty()) {
    // Copied out and popped before the walk, because forget_value may push to the list and
    // reallocate it.
    const D* record = pending.back();
    pending.pop_back();
    if (record->empty()) continue;
    // Iteration needs a non-const handle; this one shares the body and
    // never detaches it.
    D view(*record);
    for (auto it = view.begin(); it != view.end(); ++it) forget_value(L, it.value(), pending);
  }
}

// tolua++'s table of the boxes of DynamicDataStruct objects, pushed; false
// (nothing pushed) when the state has none.
bool push_record_boxes(lua_State* L) {
  luaL_getmetatable(L, "DynamicDataStruct");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushstring(L, "tolua_ubox");
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

}  // namespace

void script_forget_record_parts(lua_State* L, const DynamicDataStruct& record) {
  if (record.shares_body()) return;
  Pending pending{&record};
  forget_pending(L, pending);
}

void script_forget_var_parts(lua_State* L, const DynamicDataStruct& record,
                             const DynamicDataStruct::VarKey& key) {
  if (record.shares_body()) return;
  const D::Var* value = record.lookup(key);
  if (!value) return;
  Pending pending;
  forget_value(L, *value, pending);
  forget_pending(L, pending);
}

// With `from` 2 and five records, elements 2, 3 and 4 lose their boxes; a `from` at or past the
// size does nothing.
void script_forget_elements(lua_State* L, const vector_dds& records, size_t from) {
  Pending pending;
  for (size_t i = from; i < records.size(); ++i) forget_record(L, records[i], pending);
  forget_pending(L, pending);
}

void script_follow_elements(lua_State* L, uintptr_t old_data, size_t count, vector_dds& records) {
  if (reinterpret_cast<uintptr_t>(records.data()) == old_data || count == 0 ||
      !push_record_boxes(L)) {
    return;
  }
  const int boxes = lua_gettop(L);
  // If five elements moved but only three remain, just the first three boxes follow.
  count = std::min(count, records.size());
  for (size_t i = 0; i < count; ++i) {
    // The old address is only a key here; its storage is gone.
    void* from = reinterpret_cast<void*>(old_data + i * sizeof(DynamicDataStruct));
    lua_pushlightuserdata(L, from);
    lua_rawget(L, boxes);
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void*)) {
      void** box = static_cast<void**>(lua_touserdata(L, -1));
      if (*box == from) {
        *box = &records[i];
        // The table is keyed by address: were the old key left, a later object pushed from that
        // address would get this element's box.
        lua_pushlightuserdata(L, from);
        lua_pushnil(L);
        lua_rawset(L, boxes);
        lua_pushlightuserdata(L, &records[i]);
        lua_pushvalue(L, -2);
        lua_rawset(L, boxes);
      }
    }
    lua_pop(L, 1);
  }
  lua_settop(L, boxes - 1);
}

// script_delete_object calls this just before the delete, when the contents can still be walked
// and the record's own box is already emptied.
void script_on_destroy(lua_State* L, DynamicDataStruct* record) {
  script_forget_record_parts(L, *record);
}

void script_on_destroy(lua_State* L, std::vector<DynamicDataStruct>* records) {
  script_forget_elements(L, *records, 0);
}
