#pragma once

// Included first by every generated binding source.

#include <exception>
#include <string>

#include <tolua++.h>

#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/lua/tolua_number.h"
#include "core_engine/misc/scripting/script_object_watch.h"

// Signal and type texts in the packages name `string` unqualified.
using std::string;

// Marks members implemented as free functions named like the Lua member.
#define tolua_outside

// Every integer the generated code reads goes through script_number_cast.
#define tolua_tonumber(L, narg, def) (ScriptNumber{::tolua_tonumber((L), (narg), (def))})
#define tolua_tofieldnumber(L, lo, index, def) \
  (ScriptNumber{::tolua_tofieldnumber((L), (lo), (index), (def))})

// Every object pushed finds a box lent for the running call, as well.
#define tolua_pushusertype(L, value, type) script_push_usertype((L), (value), (type))

// Every type gets what a pushed-again object's base lookup needs.
#define tolua_usertype(L, type) script_register_usertype((L), (type))

// Generated code names its state tolua_S wherever it allocates or deletes.
// Allocations are noted so that `delete` can tell them from objects that
// live inside others; `delete` drops Lua's ownership record first, so the
// collector never frees the object again, and empties the script's box.
#undef Mtolua_new
#define Mtolua_new(EXP) script_new(tolua_S, new EXP)
#undef Mtolua_delete
#define Mtolua_delete(EXP) script_delete(tolua_S, EXP)
