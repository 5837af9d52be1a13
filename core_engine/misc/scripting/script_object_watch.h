#pragma once

#include <cstddef>

#include <lua.hpp>

// Engine objects that the engine may destroy while scripts hold them (a
// progress event that ends, a named timer that is killed). Before such an
// object goes, every Lua state with the core package drops Lua's ownership
// of it and empties its boxes, and those of the members scripts read from it
// (its signals): the collector never frees it a second time, and a stale
// script value raises the "invalid 'self'" error.
//
// Main thread only, like the Lua states themselves; destructions on other
// threads of objects that are not watched only take a lock.

// Watches `object`, which L's scripts hold in boxes of the type name `type`
// (or of any type sharing that class's box table). L is searched from then
// on until it is closed. Closing L also forgets the objects that only L
// watched, unless another state still holds their boxes or member values,
// or a record refers to them.
void script_watch_object(lua_State* L, const void* object, const char* type);
// The number of watched objects (diagnostics and tests).
size_t script_watched_object_count();

// Called as a watched object is destroyed; nothing for others.
void script_object_destroyed(const void* object);
// The same for an object whose box a caller has already emptied in `done`
// (and in its other thread `done_too`, either may be null): the other
// states are searched.
void script_object_released(const void* object, lua_State* done, lua_State* done_too);
// What the end of a loan (script_loan.h) does after its lender emptied the
// box in `done` and `done_too`: the other watched states forget `object`
// of the type name `type`, and records drop their references to it.
void script_forget_in_other_states(const void* object, const char* type, lua_State* done,
                                   lua_State* done_too);
// Empties the box of `object` of the type name `type` in L and forgets L's
// records of it, as a destruction does in every watched state.
void script_forget_in_state(lua_State* L, const void* object, const char* type);

// Watches a progress event through its own destruction notice, and named
// timers through the timers' destruction hook (installed once).
class ProgressEvent;
class TimerEventBase;
void script_watch_progress_event(lua_State* L, ProgressEvent* event);
void script_watch_timer(lua_State* L, TimerEventBase* timer);

// Progress events made by scripts are watched from their construction: they
// end by themselves, or with their clock.
inline void script_on_create(lua_State* L, ProgressEvent* event) {
  script_watch_progress_event(L, event);
}
