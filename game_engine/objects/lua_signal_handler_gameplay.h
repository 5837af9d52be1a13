#pragma once

#include <string>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/misc/lua/lua_handler.h"

// The signal handler object of the states that run the game (the game
// application's and the game core's): besides the application entities'
// types it connects the gameplay signals that ask scripts a yes or no
// through an or-accumulator, such as the camera widget's picking signals.
//
// Each emission calls the Lua handler in protected mode with the signal's
// numbers and the connection's extra value (nil without one); nil and
// false answer no, any other value yes. A missing or failing handler is
// logged and answers no.
class LuaSignalHandlerGameplay : public LuaSignalHandlerAppEntity {
 public:
  static constexpr const char* kIntType = "sigc::signal1<bool,int,or_accumulator>";
  static constexpr const char* kIntIntType = "sigc::signal2<bool,int,int,or_accumulator>";
  static constexpr const char* kIntIntDoubleDoubleType =
      "sigc::signal4<bool,int,int,double,double,or_accumulator>";

  LuaSignalHandlerGameplay() = default;
  // Also installs the bridge's globals in L.
  explicit LuaSignalHandlerGameplay(lua_State* L);

  int connect(lua_State* L, sigc::signal_base* signal, const std::string& type_name,
              const lua_handler& handler) override;

  // The slots' work on each emission, in the connecting state L. The
  // handler may end its own connection during the call: nothing of
  // `handler` is read after it.
  static bool call_handler_int(int a, lua_State* L, const lua_handler& handler);
  static bool call_handler_int_int(int a, int b, lua_State* L, const lua_handler& handler);
  static bool call_handler_int_int_double_double(int a, int b, double c, double d, lua_State* L,
                                                 const lua_handler& handler);
};
