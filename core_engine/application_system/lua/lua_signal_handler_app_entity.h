#pragma once

#include <string>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/misc/lua/lua_handler.h"
#include "core_engine/misc/lua/lua_signal_handler.h"

// The signal handler object of application entities: connects the GUI,
// input, mesh, sound and record signals that application scripts use, by
// their tolua type name compared as exact text, and hands every other name
// to LuaSignalHandler.
//
// Each emission calls the Lua handler in protected mode with the signal's
// arguments and the connection's extra value (nil without one); a missing
// or failing handler gives the signal the empty result of its kind (false,
// no drag data, empty text). Objects valid only during the emission (events,
// record copies) have their script boxes emptied when the call returns.
class LuaSignalHandlerAppEntity : public LuaSignalHandler {
 public:
  LuaSignalHandlerAppEntity() = default;
  // Also installs the bridge's globals in L.
  explicit LuaSignalHandlerAppEntity(lua_State* L);

  int connect(lua_State* L, sigc::signal_base* signal, const std::string& type_name,
              const lua_handler& handler) override;
};
