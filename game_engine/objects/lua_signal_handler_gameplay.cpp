/*
 * Lets Lua handlers answer yes-or-no signals. connect chooses the signal's C++ type and a matching
 * body by type name, and connect_slot stores that body with the state and a copy of the handler in
 * a GameplaySlot. On each emission the slot calls its body, which turns the arguments into doubles
 * for call_handler to pass on in a protected call. Other type names go to
 * LuaSignalHandlerAppEntity.
 */
#include "game_engine/objects/lua_signal_handler_gameplay.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_signal_handler.h"

namespace {

const char* const kModule = "LuaSignalHandlerGameplay";
const char* const kSource = "game_engine/objects/lua_signal_handler_gameplay";

// One emission: the handler with the numbers and the extra value, one
// result; the stack as it was afterwards.
bool call_handler(lua_State* L, const lua_handler& handler, std::initializer_list<double> numbers) {
  // The height to return to after the call, whether it leaves a result or an error message.
  const int top = lua_gettop(L);
  // Room for the numbers, the function and the extra value, with two slots to spare: two numbers
  // ask for six.
  if (!lua_checkstack(L, static_cast<int>(numbers.size()) + 4)) return false;
  if (!LuaSignalHandler::push_handler(L, handler)) {
    log_message("Handler " + handler.name + " not found in lua state!", kModule,
                Logger::ERROR_SEVERE, kSource, __LINE__);
    return false;
  }
  for (const double number : numbers) lua_pushnumber(L, number);
  // The extra value always takes the place after the numbers, as nil if need be, so the argument
  // count below is one more than the numbers: three for two ints.
  if (lua_handler::is_held(handler.argument_ref)) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler.argument_ref);
  } else {
    lua_pushnil(L);
  }
  if (lua_pcall(L, static_cast<int>(numbers.size()) + 1, 1, 0) != 0) {
    report_lua_error(L);
    lua_settop(L, top);
    return false;
  }
  // A boolean counts by its value and anything else but nil as yes, so 0 and an empty string are a
  // yes, as in Lua itself. It must be read before the stack is cut back.
  const bool answer =
      lua_type(L, -1) == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : !lua_isnil(L, -1);
  lua_settop(L, top);
  return answer;
}

// The slot of one connection: the signal's arguments to its body, with the
// state and the connection's own copy of the handler.
template <typename... A>
struct GameplaySlot : sigc::functor_base {
  using result_type = bool;
  using Body = bool (*)(A..., lua_State*, const lua_handler&);

  bool operator()(A... arguments) const { return body(arguments..., L, handler); }

  Body body;
  lua_State* L;
  lua_handler handler;
};

// S has to be the signal's real type, since the cast from signal_base is not checked at run time;
// the type name given to connect vouches for it. The connection object passes to add_connection,
// whose result is returned.
template <typename S, typename... A>
int connect_slot(lua_State* L, sigc::signal_base* signal, const lua_handler& handler,
                 typename GameplaySlot<A...>::Body body) {
  auto connection = std::make_unique<sigc::connection>(
      static_cast<S*>(signal)->connect(GameplaySlot<A...>{{}, body, L, handler}));
  return LuaSignalHandler::add_connection(L, signal, std::move(connection));
}

}  // namespace

LuaSignalHandlerGameplay::LuaSignalHandlerGameplay(lua_State* L) {
  register_lua_functions(L);
}

int LuaSignalHandlerGameplay::connect(lua_State* L, sigc::signal_base* signal,
                                      const std::string& type_name, const lua_handler& handler) {
  if (type_name == kIntType) {
    return connect_slot<sigc::signal1<bool, int, OrAccumulator>, int>(L, signal, handler,
                                                                      &call_handler_int);
  }
  if (type_name == kIntIntType) {
    return connect_slot<sigc::signal2<bool, int, int, OrAccumulator>, int, int>(
        L, signal, handler, &call_handler_int_int);
  }
  if (type_name == kIntIntDoubleDoubleType) {
    return connect_slot<sigc::signal4<bool, int, int, double, double, OrAccumulator>, int, int,
                        double, double>(L, signal, handler, &call_handler_int_int_double_double);
  }
  return LuaSignalHandlerAppEntity::connect(L, signal, type_name, handler);
}

bool LuaSignalHandlerGameplay::call_handler_int(int a, lua_State* L, const lua_handler& handler) {
  // The casts are spelled out because a braced list refuses int to double as narrowing; a double
  // holds every 32-bit int exactly.
  return call_handler(L, handler, {static_cast<double>(a)});
}

bool LuaSignalHandlerGameplay::call_handler_int_int(int a, int b, lua_State* L,
                                                    const lua_handler& handler) {
  return call_handler(L, handler, {static_cast<double>(a), static_cast<double>(b)});
}

bool LuaSignalHandlerGameplay::call_handler_int_int_double_double(int a, int b, double c, double d,
                                                                  lua_State* L,
                                                                  const lua_handler& handler) {
  return call_handler(L, handler, {static_cast<double>(a), static_cast<double>(b), c, d});
}
