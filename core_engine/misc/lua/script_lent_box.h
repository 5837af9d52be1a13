#pragma once

#include <lua.hpp>

#include <tolua++.h>

// A box made for one call into a script and kept out of tolua++'s box
// table: most calls never look their object up by address, and entering
// the box and taking it out again costs more than the rest of the lending.
// The box waits on the stack of a thread of the state that never runs; the
// first lookup of the object's box in the same state while the call runs (a
// push through tolua++, tolua.cast, an emptying) enters it in the box table
// first, so that every lookup finds the box the script holds.
//
// Lent boxes live on the lender's stack and are kept per thread, innermost
// last.
class ScriptLentBox {
 public:
  // `box` is the box's pointer slot; the box is at `box_index` of the
  // stack of `holder`, a thread of L's state that never runs, its box table
  // at `boxes_index`. `entered` says the box is in its box table already.
  ScriptLentBox(lua_State* L, void** box, lua_State* holder, int box_index, int boxes_index,
                bool entered)
      : state_(L),
        object_(*box),
        box_(box),
        holder_(holder),
        box_index_(box_index),
        boxes_index_(boxes_index),
        entered_(entered),
        outer_(innermost_) {
    innermost_ = this;
  }
  ~ScriptLentBox() { innermost_ = outer_; }
  ScriptLentBox(const ScriptLentBox&) = delete;
  ScriptLentBox& operator=(const ScriptLentBox&) = delete;

  // True once the box is in its box table: the lender then takes it out.
  bool entered() const { return entered_; }

  // True while a lent box is open on this thread.
  static bool any_open() { return innermost_ != nullptr; }

  // Called before `object`'s box is looked up in L's box tables: a lent box
  // of it in L's state goes into its box table first.
  static void enter_before_lookup(lua_State* L, const void* object) {
    if (innermost_) enter_lent_boxes(L, object);
  }
  // Empties the lent boxes of `object` that are in no box table (it is
  // going); the lookups that empty the others find those.
  static void empty_unentered(const void* object);

 private:
  static void enter_lent_boxes(lua_State* L, const void* object);
  void enter(lua_State* L);

  lua_State* state_;
  const void* object_;
  void** box_;
  lua_State* holder_;
  int box_index_;
  int boxes_index_;
  bool entered_;
  ScriptLentBox* outer_;

  static inline constinit thread_local ScriptLentBox* innermost_ = nullptr;
};

// tolua_pushusertype, finding a lent box of `object` as well.
inline void script_push_usertype(lua_State* L, void* object, const char* type) {
  ScriptLentBox::enter_before_lookup(L, object);
  tolua_pushusertype(L, object, type);
}

// script_push_usertype when L knows the type, else nil (tolua++ fails on
// a type it does not know).
inline void script_push_known_usertype(lua_State* L, void* object, const char* type) {
  luaL_getmetatable(L, type);
  const bool known = lua_istable(L, -1);
  lua_pop(L, 1);
  if (object && known) {
    script_push_usertype(L, object, type);
  } else {
    lua_pushnil(L);
  }
}

// tolua.cast in L made to find lent boxes too, unless it does already.
void script_cast_finds_lent_boxes(lua_State* L);
