#pragma once

#include <lua.hpp>

#include "core_engine/misc/scripting/script_object_watch.h"

// An engine object lent to the scripts of one Lua state for one call (a
// message while its handler runs). The lender pushes the object's box, calls
// the script, empties the box in its own state when the call returns and
// then ends the loan, so a loan needs no entry in the global watch and takes
// no lock when no other state is watched. A release of the object during the
// call (sent on, freed) finds the loan and empties its boxes in every
// watched state at once, as for a watched object; the lender then leaves
// the object alone.
//
// Loans live on the lender's stack and are kept per thread, innermost last.
class ScriptLoan {
 public:
  // Inline: a message handler call makes one.
  ScriptLoan(lua_State* L, const void* object, const char* type)
      : state_(L), object_(object), type_(type), outer_(innermost_) {
    innermost_ = this;
  }
  // Loans nest like the calls that make them.
  ~ScriptLoan() { innermost_ = outer_; }
  ScriptLoan(const ScriptLoan&) = delete;
  ScriptLoan& operator=(const ScriptLoan&) = delete;

  // True once the object was released during the loan.
  bool released() const { return released_; }
  // Called after the lender emptied the box in its state and in `also` (its
  // main state, when the loan's is a coroutine): the other watched states
  // drop theirs, records drop their references to the object, and the loan
  // ends. Nothing when the object was released already.
  void end(lua_State* also) {
    if (released_) return;
    released_ = true;
    script_forget_in_other_states(object_, type_, state_, also);
  }

  lua_State* state() const { return state_; }
  const char* type() const { return type_; }

  // The innermost open loan of `object` on this thread, marked released
  // (the caller empties the boxes); null when it is not lent here.
  static ScriptLoan* take_released(const void* object);

 private:
  lua_State* state_;
  const void* object_;
  const char* type_;
  bool released_ = false;
  ScriptLoan* outer_;

  static inline constinit thread_local ScriptLoan* innermost_ = nullptr;
};
