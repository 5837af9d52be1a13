#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include <lua.hpp>

class DynamicDataStruct;

// Types whose objects usually live inside another object (a record's
// variable, a vector's element). A script may `delete` one only when a
// binding allocated it or Lua owns it; freeing one that lives inside its
// owner would corrupt the owner.
template <typename T>
struct ScriptDeleteNeedsOrigin : std::false_type {};
template <typename T, typename A>
struct ScriptDeleteNeedsOrigin<std::vector<T, A>> : std::true_type {};
template <>
struct ScriptDeleteNeedsOrigin<DynamicDataStruct> : std::true_type {};

// Remembers `p` as allocated by a binding of state L.
void script_note_allocation(lua_State* L, const void* p);
// Forgets `p`; true when it was remembered.
bool script_forget_allocation(lua_State* L, const void* p);
// True when `p` is remembered.
bool script_was_allocated(lua_State* L, const void* p);
// Pushes L's registry table under the light userdata `key` (the address of
// a caller's static), made on first use.
void script_push_registry_table(lua_State* L, const char* key);
// Pushes L's table of tied members (below), made on first use, for callers
// that keep it at hand.
void script_push_member_table(lua_State* L);
// True when Lua's collector would free `p` (tolua++'s ownership record).
bool script_is_owned(lua_State* L, const void* p);
// Drops the ownership record of `p`, if any.
void script_drop_ownership(lua_State* L, const void* p);
// When the value at `index` is a tolua++ box holding `p`, empties it and
// forgets it in its type's box cache: later calls on it raise the
// "invalid 'self'" error instead of reaching freed memory.
void script_clear_box(lua_State* L, int index, const void* p);
// Empties the box of `p` that L's scripts hold under the type name `type`
// (or any type sharing that class's box table), if there is one.
void script_clear_box_of(lua_State* L, const void* p, const char* type);
// True when L's scripts hold a box of `p` under `type` (or a type sharing
// its box table) that is not emptied.
bool script_has_box_of(lua_State* L, const void* p, const char* type);
// The object in the tolua++ box at `index`; null for an emptied box and for
// values that are no box (other userdata, also ones too short to hold a
// pointer).
void* script_box_object(lua_State* L, int index);
// Raises the Lua error for a `delete` of an object that lives elsewhere.
[[noreturn]] void script_refuse_delete(lua_State* L);
// Drops the object references that records hold to `object` (it is going).
void script_forget_references(const void* object);
// True when a record's object reference names `object`.
bool script_has_references(const void* object);

// Objects that live inside another one (a signal or a field held by value)
// and that scripts read from it: their boxes are emptied with the owner's,
// so a value kept past its owner raises the emptied box's errors instead of
// reaching freed memory. `type` is the type name the member is pushed under.
void script_tie_member(lua_State* L, const void* owner, const void* member, const char* type);
// The getters of such members pass them through this.
template <typename T>
T& script_tied(lua_State* L, const void* owner, T& member, const char* type) {
  script_tie_member(L, owner, &member, type);
  return member;
}
// Empties the boxes of the members tied to `owner`, and of theirs, and
// forgets them: `owner` is going.
void script_release_members(lua_State* L, const void* owner);
// The same with L's table of tied members at stack index `members`.
void script_release_members_in(lua_State* L, int members, const void* owner);
// True when L has members tied to `owner`.
bool script_has_members(lua_State* L, const void* owner);
// The number of owners with members tied in L, where native code reads it
// without a call into L; valid while L is open.
const size_t* script_tied_owner_count(lua_State* L);
// Makes tolua.takeownership in L count its calls: the only way a script
// takes ownership of an object it did not make. Done before scripts run,
// once per state.
void script_count_ownership_takes(lua_State* L);
// That count, where native code reads it without a call into L (valid while
// L is open); null when L does not count them.
const uint64_t* script_ownership_takes(lua_State* L);

// Told of every object a binding creates, and of every object a `delete`
// entry or a collector is about to destroy; types that need to know
// overload them for their own pointer type.
inline void script_on_create(lua_State*, const void*) {}
inline void script_on_destroy(lua_State*, const void*) {}
// Records and record vectors take the boxes of what scripts borrowed from
// their storage along (script_record_parts.h).
void script_on_destroy(lua_State* L, DynamicDataStruct* record);
void script_on_destroy(lua_State* L, std::vector<DynamicDataStruct>* records);

// Every allocation is noted: `delete` of the types above and
// tolua.takeownership accept only what a binding made.
template <typename T>
T* script_new(lua_State* L, T* p) {
  script_note_allocation(L, p);
  script_on_create(L, p);
  return p;
}

// The steps of `delete` and of the collectors, with the object's box at
// stack position 1; types with checks of their own take them first.
template <typename T>
void script_delete_object(lua_State* L, T* p) {
  if (!p) return;
  const bool owned = script_is_owned(L, p);
  const bool noted = script_forget_allocation(L, p);
  if constexpr (ScriptDeleteNeedsOrigin<std::remove_cv_t<T>>::value) {
    if (!owned && !noted) script_refuse_delete(L);
  }
  script_drop_ownership(L, p);
  script_clear_box(L, 1, p);
  script_release_members(L, p);
  script_forget_references(p);
  script_on_destroy(L, p);
  delete p;
}

// The `delete` entries and the collectors come here.
template <typename T>
void script_delete(lua_State* L, T* p) {
  script_delete_object(L, p);
}
