#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"

#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "core_engine/audio/sound_stream.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/gui/scripting/draw_surface_stack.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/scripting/script_object_watch.h"

// Only ever handled by pointer here.
class DragData;
class RadioButton;
class Window;

namespace {

const char* const SOURCE = "core_engine/application_system/lua/lua_signal_handler_app_entity";
const char* const MODULE = "LuaSignalHandlerAppEntity";

// Registry key of the table of type names a state was found not to know.
char missing_types_key;

// How long the script may use an object handed to it.
enum class Lifetime {
  // Until the engine destroys it, which nothing here learns of.
  kUnwatched,
  // Until the engine destroys it, which empties the script's boxes.
  kWatched,
  // During the call only.
  kCall,
};

// True when L has the metatable of `type`. The first miss of each type in
// a state is logged: tolua++ would push nothing for it, which would move
// every later argument.
bool knows_type(lua_State* L, const char* type) {
  luaL_getmetatable(L, type);
  const bool known = lua_istable(L, -1);
  lua_pop(L, 1);
  if (known) return true;
  lua_pushlightuserdata(L, &missing_types_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &missing_types_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_getfield(L, -1, type);
  const bool logged = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!logged) {
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, type);
    log_message(std::string("Type ") + type +
                    " is not known in this Lua state: signal handlers get nil for it",
                MODULE, Logger::ERROR_MINOR, SOURCE, __LINE__);
  }
  lua_pop(L, 1);
  return false;
}

// One emission's Lua call: pushes the arguments, then puts the stack back
// and empties the boxes of what was valid during the call only.
class Call {
 public:
  explicit Call(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~Call() {
    for (const void* object : loans_) script_object_destroyed(object);
    for (int i = 0; i < surfaces_; ++i) script_leave_draw_surface(L_);
    lua_settop(L_, top_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // False, logged, when the handler is the name of a nil global.
  bool push_handler(const lua_handler& handler) {
    if (!lua_checkstack(L_, 8)) return false;
    if (LuaSignalHandler::push_handler(L_, handler)) return true;
    log_message("Handler " + handler.name + " not found in lua state!", MODULE,
                Logger::ERROR_SEVERE, SOURCE, __LINE__);
    return false;
  }

  void push(int value) { lua_pushnumber(L_, value); }
  void push(double value) { lua_pushnumber(L_, value); }
  void push(bool value) { lua_pushboolean(L_, value); }
  void push(const std::string& value) { lua_pushlstring(L_, value.data(), value.size()); }
  // The GUI drawing functions take the draw area as a light userdata, valid
  // for drawing during the call only.
  void push(Drawable* area) {
    lua_pushlightuserdata(L_, area);
    script_enter_draw_surface(L_, area);
    ++surfaces_;
  }
  void push(Window* window) { push_object(window, "Window", Lifetime::kUnwatched); }
  void push(RadioButton* button) { push_object(button, "RadioButton", Lifetime::kUnwatched); }
  void push(Mesh* mesh) { push_object(mesh, "Mesh", Lifetime::kWatched); }
  // Streams empty the boxes themselves as they are destroyed.
  void push(SoundStream* stream) { push_object(stream, "SoundStream", Lifetime::kWatched); }
  // The dispatcher's events are gone after the emission.
  void push(Event* event) { push_object(event, "Event", Lifetime::kCall); }
  void push(Event::Key* key) { push_object(key, "Event::Key", Lifetime::kCall); }
  void push(Event::Mouse_Button* button) {
    push_object(button, "Event::Mouse_Button", Lifetime::kCall);
  }
  void push(Event::Mouse_Motion* motion) {
    push_object(motion, "Event::Mouse_Motion", Lifetime::kCall);
  }
  // Records go as a copy that lives for the call.
  void push(const DynamicDataStruct& record) {
    records_.push_back(record);
    push_object(&records_.back(), "DynamicDataStruct", Lifetime::kCall);
  }
  void push(DynamicDataStruct* record) {
    if (record) {
      push(*record);
    } else {
      lua_pushnil(L_);
    }
  }

  void push_extra(const lua_handler& handler) {
    if (lua_handler::is_held(handler.argument_ref)) {
      lua_rawgeti(L_, LUA_REGISTRYINDEX, handler.argument_ref);
    } else {
      lua_pushnil(L_);
    }
  }

 private:
  // Pushed as a user type Lua does not own; nil for a null object or a type
  // the state does not know, so the handler sees every argument in place.
  void push_object(void* object, const char* type, Lifetime lifetime) {
    if (!object || !knows_type(L_, type)) {
      lua_pushnil(L_);
      return;
    }
    if (lifetime != Lifetime::kUnwatched) script_watch_object(L_, object, type);
    if (lifetime == Lifetime::kCall) loans_.push_back(object);
    script_push_usertype(L_, object, type);
  }

  lua_State* L_;
  int top_;
  int surfaces_ = 0;
  std::vector<const void*> loans_;
  // A deque keeps the copies in place as more are added.
  std::deque<DynamicDataStruct> records_;
};

// The handler's single result, as the signal's result type.
template <typename R>
R convert_result(lua_State* L);

template <>
bool convert_result<bool>(lua_State* L) {
  if (lua_type(L, -1) == LUA_TBOOLEAN) return lua_toboolean(L, -1) != 0;
  return !lua_isnil(L, -1);
}

// Only an object of the drag data type: any other object would be handed to
// the dispatcher as drag data.
template <>
DragData* convert_result<DragData*>(lua_State* L) {
  // tolua++ takes absolute indices only.
  const int top = lua_gettop(L);
  tolua_Error error;
  if (lua_type(L, top) != LUA_TUSERDATA || !tolua_isusertype(L, top, "DragData", 0, &error)) {
    return nullptr;
  }
  return static_cast<DragData*>(tolua_tousertype(L, top, nullptr));
}

// A number would convert; only a string is text.
template <>
std::string convert_result<std::string>(lua_State* L) {
  if (lua_type(L, -1) != LUA_TSTRING) return {};
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  return std::string(text, length);
}

// The slot of one connection: calls the Lua handler with the signal's
// arguments (R the signal's result type, A its argument types).
template <typename R, typename... A>
struct AppSlot : sigc::functor_base {
  using result_type = R;

  R operator()(sigc::type_trait_take_t<A>... arguments) const {
    // A handler that disconnects itself destroys this slot during the call:
    // nothing of it is read after the call.
    lua_State* const state = L;
    Call call(state);
    if (!call.push_handler(handler)) return fallback(arguments...);
    (call.push(arguments), ...);
    call.push_extra(handler);
    constexpr int results = std::is_void_v<R> ? 0 : 1;
    if (lua_pcall(state, static_cast<int>(sizeof...(A)) + 1, results, 0) != 0) {
      report_lua_error(state);
      return fallback(arguments...);
    }
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (kFilter) {
      // A text filter that answers no text keeps the text it was given.
      if (lua_type(state, -1) != LUA_TSTRING) return fallback(arguments...);
      return convert_result<R>(state);
    } else {
      return convert_result<R>(state);
    }
  }

  // A text to text signal filters its argument.
  static constexpr bool kFilter = std::is_same_v<R, std::string> && sizeof...(A) == 1 &&
                                  (std::is_same_v<A, std::string> && ...);

  static R fallback(sigc::type_trait_take_t<A>... arguments) {
    if constexpr (kFilter) {
      return (std::string(arguments), ...);
    } else {
      ((void)arguments, ...);
      return R();
    }
  }

  // The handler object that made the connection.
  const LuaSignalHandlerAppEntity* owner;
  lua_State* L;
  lua_handler handler;
};

using Connector = int (*)(const LuaSignalHandlerAppEntity*, lua_State*, sigc::signal_base*,
                          const lua_handler&);

// Connects an AppSlot to the signal of type S.
template <typename S, typename R, typename... A>
int connect_as(const LuaSignalHandlerAppEntity* owner, lua_State* L, sigc::signal_base* signal,
               const lua_handler& handler) {
  auto connection = std::make_unique<sigc::connection>(
      static_cast<S*>(signal)->connect(AppSlot<R, A...>{{}, owner, L, handler}));
  return LuaSignalHandler::register_connection(L, signal, std::move(connection));
}

struct SignalRow {
  const char* type_name;
  Connector connect;
};

// Compared in this order. Accumulated signals are connected through their
// signalN base, which carries the accumulator.
const SignalRow kSignalRows[] = {
    {"sigc::signal1<void,Window*>", &connect_as<sigc::signal1<void, Window*>, void, Window*>},
    {"sigc::signal1<void,int>", &connect_as<sigc::signal1<void, int>, void, int>},
    {"sigc::signal1<void,double>", &connect_as<sigc::signal1<void, double>, void, double>},
    {"sigc::signal1<void,bool>", &connect_as<sigc::signal1<void, bool>, void, bool>},
    {"sigc::signal2<void,Mesh*,int>",
     &connect_as<sigc::signal2<void, Mesh*, int>, void, Mesh*, int>},
    {"sigc::signal1<bool,Event*,or_accumulator>",
     &connect_as<sigc::signal1<bool, Event*, OrAccumulator>, bool, Event*>},
    {"sigc::signal1<void,DynamicDataStruct>",
     &connect_as<sigc::signal1<void, DynamicDataStruct>, void, DynamicDataStruct>},
    {"sigc::signal1<bool,DynamicDataStruct,or_accumulator>",
     &connect_as<sigc::signal1<bool, DynamicDataStruct, OrAccumulator>, bool, DynamicDataStruct>},
    {"sigc::signal3<DragData*,int,int,int>",
     &connect_as<sigc::signal3<DragData*, int, int, int>, DragData*, int, int, int>},
    {"sigc::signal1<bool,Event::Key*,or_accumulator>",
     &connect_as<sigc::signal1<bool, Event::Key*, OrAccumulator>, bool, Event::Key*>},
    {"sigc::signal1<void,SoundStream*>",
     &connect_as<sigc::signal1<void, SoundStream*>, void, SoundStream*>},
    {"sigc::signal1<string,string>",
     &connect_as<sigc::signal1<std::string, const std::string&>, std::string, std::string>},
    {"sigc::signal1<bool,Event::Mouse_Button*,or_accumulator>",
     &connect_as<sigc::signal1<bool, Event::Mouse_Button*, OrAccumulator>, bool,
                 Event::Mouse_Button*>},
    {"sigc::signal1<bool,Event::Mouse_Motion*,or_accumulator>",
     &connect_as<sigc::signal1<bool, Event::Mouse_Motion*, OrAccumulator>, bool,
                 Event::Mouse_Motion*>},
    {"sigc::signal1<void,Drawable*>", &connect_as<sigc::signal1<void, Drawable*>, void, Drawable*>},
    {"TooltipSignal", &connect_as<TooltipSignal, bool, DynamicDataStruct*, bool>},
    // The notebook's page order: the last handler's answer.
    {"notebook_sort_signal_t", &connect_as<sigc::signal2<bool, RadioButton*, RadioButton*>, bool,
                                           RadioButton*, RadioButton*>},
};

}  // namespace

LuaSignalHandlerAppEntity::LuaSignalHandlerAppEntity(lua_State* L) {
  register_lua_functions(L);
}

int LuaSignalHandlerAppEntity::connect(lua_State* L, sigc::signal_base* signal,
                                       const std::string& type_name, const lua_handler& handler) {
  for (const SignalRow& row : kSignalRows) {
    if (type_name == row.type_name) return row.connect(this, L, signal, handler);
  }
  return LuaSignalHandler::connect(L, signal, type_name, handler);
}
