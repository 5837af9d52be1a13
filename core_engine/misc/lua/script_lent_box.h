#pragma once

#include <lua.hpp>

#include <tolua++.h>

// A box made for one call into a script and kept out of tolua++'s box
// table: most calls never look their object up by address, and entering
// the box and taking it out again costs more than the rest of the lending.
// The box waits in a slot of a table the lender keeps in the registry; the
// first lookup of the object's box in the same state while the call runs (a
// push through tolua++, tolua.cast, an emptying) enters it in the box table
// first, so that every lookup finds the box the script holds.
//
// Lent boxes live on the lender's stack and are kept per thread, innermost
// last.
class ScriptLentBox {
 public:
  // `box` is the box's pointer slot; the box is in slot `box_slot` of the
  // table at registry reference `table`, its box table in slot
  // `boxes_slot`. `entered` says the box is in its box table already.
  ScriptLentBox(lua_State* L, void** box, int table, int box_slot, int boxes_slot, bool entered)
      : state_(L),
        object_(*box),
        box_(box),
        table_(table),
        box_slot_(box_slot),
        boxes_slot_(boxes_slot),
        entered_(entered),
        outer_(innermost_) {
    innermost_ = this;
  }
  ~ScriptLentBox() { innermost_ = outer_; }
  ScriptLentBox(const ScriptLentBox&) = delete;
  ScriptLentBox& operator=(const ScriptLentBox&) = delete;

  // True once the box is in its box table: the lender then takes it out.
  bool entered() const { return entered_; }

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
  int table_;
  int box_slot_;
  int boxes_slot_;
  bool entered_;
  ScriptLentBox* outer_;

  static inline constinit thread_local ScriptLentBox* innermost_ = nullptr;
};

// tolua_pushusertype, finding a lent box of `object` as well.
inline void script_push_usertype(lua_State* L, void* object, const char* type) {
  ScriptLentBox::enter_before_lookup(L, object);
  tolua_pushusertype(L, object, type);
}

// tolua.cast in L made to find lent boxes too; once per state.
void script_cast_finds_lent_boxes(lua_State* L);
