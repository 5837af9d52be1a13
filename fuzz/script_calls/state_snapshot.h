#pragma once

#include <cstddef>
#include <string>

#include <lua.hpp>

// Everything a Lua state can reach from its registry, its globals and the
// metatables of the basic types, recorded once so that the state can be put
// back after a script ran in it: every table's keys, values and metatable,
// every userdata's metatable and environment, every function's environment
// and upvalues. What the script made and hung on any of them is let go, so a
// full collection afterwards frees it as closing the state would.
//
// The record lives in the state's registry, which it leaves out of the
// comparison.
class StateSnapshot {
 public:
  // Records L as it is now; an earlier record of L is dropped.
  void take(lua_State* L);
  // What restore puts back, in this order, with full collections between,
  // so that each of the script's objects is finalized as on closing: the
  // tables the finalizers read go last.
  enum Phase {
    OBJECTS,   // every object, the registry but for luaL_ref's slots and
               // the coroutines it gained
    REGISTRY,  // those slots and coroutines
    OWNED,     // tolua's table of the objects it deletes on collection
  };
  // Puts the recorded objects of `phase` back as they were taken, counting
  // the values let go that the collector may free. False, with the reason,
  // when L holds a change that cannot be put back (a debug hook); the state
  // is then only fit for closing.
  bool restore(lua_State* L, Phase phase, size_t& changes, std::string& why) const;
  // Objects tolua deletes on collection that were made since the record:
  // after the other phases and a collection, none should be left.
  size_t owned_objects(lua_State* L) const;
  // Registry references (luaL_ref) made since the record and not released:
  // something outside the state still holds them.
  size_t held_references(lua_State* L) const;
  // Objects recorded by the last take.
  size_t size() const { return objects_; }

 private:
  size_t objects_ = 0;
};
