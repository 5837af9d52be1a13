/*
 * Connects Lua handlers to sigc++ signals, emits those signals and checks the handlers' effects,
 * the logged errors and the entries of the connection table. The fixture publishes its signals as
 * globals under bound type names, and connect_signal picks the kind of slot by that name. A
 * connection is reachable from the signal, from the script's value and from the state's table, so
 * the tests end these lifetimes in different orders and check that the rest stays usable. Results
 * come back through Lua globals, since a chunk's locals are gone once it returns.
 */
#include "core_engine/misc/lua/lua_signal_handler.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sigc++/sigc++.h>
#include <tolua++.h>

#include "core_engine/misc/timers/tev_accumulator.h"
#include "tests/core_engine/misc/lua/lua_test_state.h"

namespace {

using TimerSignal = sigc::signal0<void, tev_accumulator>;
using BoolSignal = sigc::signal0<bool>;
using BoolStringSignal = sigc::signal1<bool, std::string>;
using VoidSignal = sigc::signal0<void>;

class LuaSignalHandlerTest : public LuaStateTest {
 protected:
  // The order matters: the base fixture supplies L, and tolua_pushusertype looks a type up by
  // name, so the names have to be declared before expose() pushes objects under them.
  void SetUp() override {
    LuaStateTest::SetUp();
    // Type names the core package does not declare itself.
    tolua_usertype(L, "sigc::signal0<bool>");
    tolua_usertype(L, "sigc::signal1<bool,string>");
    handler.register_lua_functions(L);
    expose(&timer, "sigc::signal0<void,tev_accumulator>", "timer");
    expose(&boolean, "sigc::signal0<bool>", "boolean");
    expose(&text, "sigc::signal1<bool,string>", "text");
    expose(&plain, "sigc::signal0<void>", "plain");
  }

  // Hands Lua a bare pointer without ownership, so the object has to live as long as a script may
  // use the global.
  void expose(void* object, const char* type, const char* global) {
    tolua_pushusertype(L, object, type);
    lua_setglobal(L, global);
  }

  // Number of entries in the state's connection table.
  int listed() {
    lua_getglobal(L, LUA_CONNECTIONS_TABLE);
    int count = 0;
    lua_pushnil(L);
    // lua_next replaces the key with the next key and value; popping just the value leaves the key
    // for the next step. At the end it pushes nothing, so one pop removes the table.
    while (lua_next(L, -2) != 0) {
      ++count;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
  }

  // Userdata with a finalizer is finalized in one cycle and its memory freed in a later one, so
  // tests that need both call this twice.
  void full_gc() { lua_gc(L, LUA_GCCOLLECT, 0); }

  // Signals outlive the state in most tests, as engine objects do.
  TimerSignal timer;
  BoolSignal boolean;
  BoolStringSignal text;
  VoidSignal plain;
  LuaSignalHandler handler;
};

TEST_F(LuaSignalHandlerTest, HandlerNamedBeforeItExists) {
  struct Case {
    const char* signal;
    // Emits; the result of a boolean signal, else false.
    std::function<bool()> emit;
    const char* module;
    int line;
  };
  // The void signals have no result, so their emitters return a constant false and the result
  // check matters for the boolean ones alone. The last column is the exact source line the log
  // record must carry.
  const Case cases[] = {
      {"timer", [&] { return timer.emit(), false; }, "LuaSignalHandlerGameplay", 128},
      {"plain", [&] { return plain.emit(), false; }, "LuaSignalHandlerGameplay", 128},
      {"boolean", [&] { return boolean.emit(); }, "LuaSignalHandler", 155},
      {"text", [&] { return text.emit("t"); }, "LuaSignalHandler", 184},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    // Clearing `later` undoes the definition left by the previous round; otherwise the handler
    // would be found at the first emission and nothing logged.
    ASSERT_EQ(run(std::string("later = nil; calls = 0; connection = connect_signal(") + c.signal +
                  ", 'later')"),
              "");
    EXPECT_EQ(eval("tolua.type(connection)"), "lua_connection");
    EXPECT_FALSE(c.emit());
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "Handler later not found in lua state!");
    EXPECT_EQ(calls[0].module, c.module);
    EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
    EXPECT_EQ(calls[0].source, "core_engine/misc/lua_signal_handler");
    EXPECT_EQ(calls[0].line, c.line);

    // The name is looked up at emission, so defining the function after connecting is enough: one
    // call makes 1, then the redefined one adds 10 to give 11.
    ASSERT_EQ(run("function later() calls = calls + 1; return true end"), "");
    c.emit();
    EXPECT_EQ(eval("calls"), "1");
    // A redefined global is the one called.
    ASSERT_EQ(run("function later() calls = calls + 10; return true end"), "");
    c.emit();
    EXPECT_EQ(eval("calls"), "11");
    EXPECT_TRUE(logger.take().empty());
    ASSERT_EQ(run("disconnect_signal(connection)"), "");
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaSignalHandlerTest, ExtraArgumentsReachTheHandler) {
  ASSERT_EQ(run(R"lua(
    got = {}
    connect_signal(timer, function(...) got.timer = {n = select('#', ...), ...} end)
    connect_signal(plain, function(x) got.plain = x end, "extra")
    connect_signal(boolean, function(x) got.boolean = x end, "unused", "fourth")
    connect_signal(text, function(s, x) got.text = s .. "+" .. tostring(x); return true end, 7)
  )lua"),
            "");
  timer.emit();
  plain.emit();
  boolean.emit();
  EXPECT_TRUE(text.emit("emitted"));
  // The handler gets the extra argument only: nil when none was given.
  EXPECT_EQ(eval("got.timer.n .. tostring(got.timer[1])"), "1nil");
  EXPECT_EQ(eval("got.plain"), "extra");
  EXPECT_EQ(eval("got.boolean"), "fourth");
  EXPECT_EQ(eval("got.text"), "emitted+7");
}

TEST_F(LuaSignalHandlerTest, BooleanResults) {
  struct Case {
    const char* body;
    bool result;
    size_t logged;
  };
  // Results follow Lua truth: nil, false and no value at all give false, while 0 and the string
  // 'no' give true. A handler that raises counts as false and logs its error.
  const Case cases[] = {
      {"", false, 0},
      {"return nil", false, 0},
      {"return false", false, 0},
      {"return true", true, 0},
      {"return 0", true, 0},
      {"return 'no'", true, 0},
      {"return {}", true, 0},
      {"error('inside handler')", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(run(std::string("local f = function() ") + c.body +
                  " end\n"
                  "a = connect_signal(boolean, f); b = connect_signal(text, f)"),
              "");
    EXPECT_EQ(boolean.emit(), c.result);
    EXPECT_EQ(text.emit("x"), c.result);
    const auto logged = messages();
    EXPECT_EQ(logged.size(), 2 * c.logged);
    for (const auto& m : logged) EXPECT_NE(m.find("inside handler"), std::string::npos) << m;
    // Leaves one slot per signal for the next round: a handler left behind would run again beside
    // the new one, and emit() returns the last slot's result.
    ASSERT_EQ(run("disconnect_signal(a); disconnect_signal(b)"), "");
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(LuaSignalHandlerTest, ErrorInAHandlerLetsTheOtherSlotsRun) {
  int native_calls = 0;
  ASSERT_EQ(run("connect_signal(timer, function() error('timer handler failed') end)"), "");
  // Connected after the Lua handler and so run after it: if the Lua error escaped its slot, the
  // emission would stop before this counter.
  timer.connect([&] { ++native_calls; });
  timer.emit();
  EXPECT_EQ(native_calls, 1);
  const auto logged = messages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("timer handler failed"), std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaSignalHandlerTest, TypeNamesMatchWithoutBlanks) {
  TimerSignal spaced;
  // To tolua this is a type of its own, separate from the name without the blank, so the signal is
  // recognised only if the comparison ignores the blank.
  tolua_usertype(L, "sigc::signal0<void, tev_accumulator>");
  expose(&spaced, "sigc::signal0<void, tev_accumulator>", "spaced");
  ASSERT_EQ(run("hits = 0; c = connect_signal(spaced, function() hits = hits + 1 end)"), "");
  EXPECT_EQ(eval("tolua.type(c)"), "lua_connection");
  spaced.emit();
  EXPECT_EQ(eval("hits"), "1");
  ASSERT_EQ(run("disconnect_signal(c)"), "");
}

TEST_F(LuaSignalHandlerTest, RefusedSignalsAndHandlers) {
  // Another bound type: not a signal this bridge knows.
  ASSERT_EQ(run("r = connect_signal(DynamicDataStruct:new_local(), function() end)"), "");
  EXPECT_EQ(eval("r"), "nil");
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Unknown signal type: DynamicDataStruct");
  EXPECT_EQ(calls[0].module, "LuaSignalHandler");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[0].line, 202);

  // Neither a name nor a function: the connection is still made.
  ASSERT_EQ(run("bad = connect_signal(plain, 12)"), "");
  EXPECT_EQ(eval("tolua.type(bad)"), "lua_connection");
  plain.emit();
  calls = logger.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, "Invalid parameter in lua signal handler connector");
  EXPECT_EQ(calls[0].line, 77);
  EXPECT_EQ(calls[1].message, "Handler  not found in lua state!");

  // No signal object: a Lua error at the caller's position.
  const int connections = listed();
  EXPECT_EQ(run("local function f()\n\n  connect_signal(nil, 'f')\nend\nf()"),
            "test: 3: signal is nil");
  EXPECT_EQ(run("local function f() connect_signal(io.stdout, 'f') end f()"),
            "test: 1: signal is nil");
  EXPECT_EQ(run("local function f() connect_signal({}, 'f') end f()"), "test: 1: signal is nil");
  // The main chunk is not counted as a Lua function.
  EXPECT_EQ(run("connect_signal(nil, 'f')"), "C: 0: signal is nil");
  EXPECT_EQ(listed(), connections);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaSignalHandlerTest, DisconnectCutsOnceAndKeepsTheEntry) {
  ASSERT_EQ(run("hits = 0; c = connect_signal(timer, function() hits = hits + 1 end)"), "");
  EXPECT_EQ(listed(), 1);
  timer.emit();
  ASSERT_EQ(run("disconnect_signal(c)"), "");
  timer.emit();
  EXPECT_EQ(eval("hits"), "1");
  EXPECT_TRUE(timer.empty());
  // A second cut, nil, a number and an object of another bound type all have to pass without an
  // error, so scripts need not check what they hold.
  ASSERT_EQ(run("disconnect_signal(c); disconnect_signal(nil); disconnect_signal(5);"
                "disconnect_signal(DynamicDataStruct:new_local())"),
            "");
  EXPECT_EQ(listed(), 1);
  // The script's method does the same.
  ASSERT_EQ(run("d = connect_signal(timer, function() hits = hits + 1 end); d:disconnect()"), "");
  timer.emit();
  EXPECT_EQ(eval("hits"), "1");
}

TEST_F(LuaSignalHandlerTest, DeletedConnectionLeavesAnEmptyEntry) {
  auto doomed = std::make_unique<TimerSignal>();
  expose(doomed.get(), "sigc::signal0<void,tev_accumulator>", "doomed");
  ASSERT_EQ(run("hits = 0; c = connect_signal(doomed, function() hits = hits + 1 end); c:delete()"),
            "");
  doomed->emit();
  EXPECT_EQ(eval("hits"), "0");
  EXPECT_TRUE(doomed->empty());
  // The table keeps the emptied box; walking it and the signal's end are safe.
  EXPECT_EQ(listed(), 1);
  ASSERT_EQ(run("ENG3D_collect_connections(); disconnect_signal(c)"), "");
  EXPECT_NE(run("c:disconnect()"), "");
  doomed.reset();
  EXPECT_EQ(listed(), 1);
}

TEST_F(LuaSignalHandlerTest, StateWithoutTheCorePackageGetsNoConnection) {
  lua_State* bare = luaL_newstate();
  VoidSignal signal;
  int calls = 0;
  auto connection = std::make_unique<sigc::connection>(signal.connect([&] { ++calls; }));
  // Ownership moves into the call. The bare state has nowhere to keep the connection, so it is cut
  // instead of staying live out of reach; 1 is the number of Lua results, here nil.
  EXPECT_EQ(LuaSignalHandler::register_connection(bare, &signal, std::move(connection)), 1);
  EXPECT_TRUE(lua_isnil(bare, -1));
  lua_pop(bare, 1);
  signal.emit();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(logger.take().size(), 1u);
  lua_close(bare);
}

TEST_F(LuaSignalHandlerTest, DroppedConnectionValueKeepsTheConnection) {
  // The returned value is discarded, so the connection table alone keeps it from the collector.
  ASSERT_EQ(run("hits = 0; connect_signal(timer, function() hits = hits + 1 end)"), "");
  full_gc();
  full_gc();
  timer.emit();
  EXPECT_EQ(eval("hits"), "1");
}

TEST_F(LuaSignalHandlerTest, HandlerFunctionIsFixedAtConnection) {
  // A function is held by value, unlike a name: redefining the global `f` leaves the first
  // function connected, so hits becomes 1 and not 100.
  ASSERT_EQ(run("hits = 0; function f() hits = hits + 1 end; connect_signal(timer, f);"
                "function f() hits = hits + 100 end"),
            "");
  timer.emit();
  EXPECT_EQ(eval("hits"), "1");
}

TEST_F(LuaSignalHandlerTest, DestroyingTheSignalRemovesItsEntry) {
  auto doomed = std::make_unique<TimerSignal>();
  expose(doomed.get(), "sigc::signal0<void,tev_accumulator>", "doomed");
  // Two entries belong to `doomed` and one to `timer`, so the count falls from 3 to 1 when the
  // signal dies.
  ASSERT_EQ(run("kept = connect_signal(doomed, function() end); connect_signal(doomed, 'x');"
                "other = connect_signal(timer, function() end)"),
            "");
  EXPECT_EQ(listed(), 3);
  doomed.reset();
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(lua_gettop(L), 0);
  // The kept value is disconnected, and cutting it again touches nothing.
  ASSERT_EQ(run("doomed = nil; disconnect_signal(kept); kept:disconnect()"), "");
  ASSERT_EQ(run("kept = nil"), "");
  full_gc();
  full_gc();
  EXPECT_EQ(listed(), 1);
  EXPECT_FALSE(timer.empty());
}

TEST_F(LuaSignalHandlerTest, CollectingConnectionsCutsThemAll) {
  ASSERT_EQ(run(R"lua(
    hits = 0
    local f = function() hits = hits + 1; return true end
    connect_signal(timer, f); connect_signal(timer, f); connect_signal(plain, f)
    connect_signal(boolean, f)
  )lua"),
            "");
  ASSERT_EQ(run("ENG3D_collect_connections()"), "");
  timer.emit();
  plain.emit();
  // With no slot left emit() returns a default bool, false, although the handler would have
  // returned true.
  EXPECT_FALSE(boolean.emit());
  EXPECT_EQ(eval("hits"), "0");
  EXPECT_EQ(listed(), 4);
  EXPECT_TRUE(timer.empty());
  EXPECT_TRUE(plain.empty());

  ASSERT_EQ(run("connect_signal(text, function() hits = hits + 1 end)"), "");
  LuaSignalHandler::disconnect_all(L);
  text.emit("x");
  EXPECT_EQ(eval("hits"), "0");
  EXPECT_EQ(listed(), 5);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaSignalHandlerTest, ClosingTheStateFreesEveryConnection) {
  auto later = std::make_unique<TimerSignal>();
  expose(later.get(), "sigc::signal0<void,tev_accumulator>", "later");
  ASSERT_EQ(run(R"lua(
    local arg = {}
    for i = 1, 5 do connect_signal(timer, function() end, arg) end
    connect_signal(later, "named")
    connect_signal(boolean, function() return true end)
    held = connect_signal(text, function() return true end)
    disconnect_signal(held)
  )lua"),
            "");
  lua_close(L);
  L = nullptr;
  // Nothing of the state is left in the signals; their destruction after
  // the state is gone reaches nothing of it.
  EXPECT_TRUE(timer.empty());
  EXPECT_TRUE(later->empty());
  EXPECT_TRUE(boolean.empty());
  EXPECT_TRUE(text.empty());
  later.reset();
}

TEST_F(LuaSignalHandlerTest, ReferencesLiveAsLongAsTheConnection) {
  // The weak table does not keep its values alive, and the locals end with the chunk, so after a
  // collection only the connection can account for both being there.
  ASSERT_EQ(run(R"lua(
    local arg, fn = {}, function() end
    weak = setmetatable({arg, fn}, {__mode = "v"})
    c = connect_signal(timer, fn, arg)
  )lua"),
            "");
  full_gc();
  EXPECT_EQ(eval("weak[1] ~= nil and weak[2] ~= nil"), "true");
  // The references go with the cut, not with the value: `c` is still a global when both slots of
  // the weak table empty.
  ASSERT_EQ(run("disconnect_signal(c)"), "");
  full_gc();
  EXPECT_EQ(eval("weak[1] == nil and weak[2] == nil"), "true");
}

TEST_F(LuaSignalHandlerTest, RegisteringAgainDropsTheOldConnections) {
  ASSERT_EQ(run("hits = 0; connect_signal(timer, function() hits = hits + 1 end)"), "");
  // Registering starts an empty table, so the count is 0 at once; the old connections have lost
  // what kept them alive, and after the collections none may still fire.
  handler.register_lua_functions(L);
  EXPECT_EQ(listed(), 0);
  full_gc();
  full_gc();
  timer.emit();
  EXPECT_EQ(eval("hits"), "0");
  EXPECT_TRUE(timer.empty());
}

TEST_F(LuaSignalHandlerTest, HandlersRunInTheRegisteringThread) {
  // The coroutine stays suspended after its yield, so the handler cannot run on it. Here
  // coroutine.running() gives nil outside a coroutine, and the text "nil" shows that the main
  // thread ran the handler.
  ASSERT_EQ(run(R"lua(
    co = coroutine.create(function()
      local c = connect_signal(timer, function() ran_in = tostring(coroutine.running()) end)
      coroutine.yield(tolua.type(c))
    end)
    ok, kind = coroutine.resume(co)
  )lua"),
            "");
  EXPECT_EQ(eval("ok"), "true");
  EXPECT_EQ(eval("kind"), "lua_connection");
  timer.emit();
  // The main thread is not a coroutine.
  EXPECT_EQ(eval("ran_in"), "nil");
}

TEST_F(LuaSignalHandlerTest, DerivedHandlersRegisterTheirOwnConnections) {
  struct IntHandler : LuaSignalHandler {
    int connect(lua_State* L, sigc::signal_base* signal, const std::string& type_name,
                const lua_handler& record) override {
      // The name check is what makes the static_cast below valid; other types go on to the base
      // class, so the built-in signals keep working.
      if (type_name != "sigc::signal1<void,int>") {
        return LuaSignalHandler::connect(L, signal, type_name, record);
      }
      auto* typed = static_cast<sigc::signal1<void, int>*>(signal);
      // The slot runs after connect() has returned, so it captures L and a copy of the record, not
      // a reference to the parameter.
      auto connection = std::make_unique<sigc::connection>(typed->connect([L, record](int n) {
        if (!push_handler(L, record)) return;
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
      }));
      return add_connection(L, signal, std::move(connection));
    }
  } derived;
  derived.register_lua_functions(L);
  sigc::signal1<void, int> numbers;
  expose(&numbers, "sigc::signal1<void,int>", "numbers");
  ASSERT_EQ(run("got = 0; c = connect_signal(numbers, function(n) got = got + n end);"
                "t = connect_signal(timer, function() got = got + 100 end)"),
            "");
  numbers.emit(5);
  timer.emit();
  EXPECT_EQ(eval("got"), "105");
  EXPECT_EQ(listed(), 2);
  ASSERT_EQ(run("disconnect_signal(c)"), "");
  numbers.emit(5);
  EXPECT_EQ(eval("got"), "105");
  lua_close(L);
  L = nullptr;
  EXPECT_TRUE(numbers.empty());
}

TEST_F(LuaSignalHandlerTest, ScriptMadeConnectionObjects) {
  int native_calls = 0;
  VoidSignal source;
  sigc::connection native = source.connect([&] { ++native_calls; });
  tolua_pushusertype(L, &native, "sigc::connection");
  lua_setglobal(L, "native");
  auto signal = std::make_unique<VoidSignal>();
  tolua_pushusertype(L, signal.get(), "sigc::signal_base");
  lua_setglobal(L, "base");

  // A script-owned copy cuts the connection when it is collected.
  ASSERT_EQ(run("local c = lua_connection:new_local(nil, native); c = nil"), "");
  source.emit();
  EXPECT_EQ(native_calls, 1);
  full_gc();
  source.emit();
  EXPECT_EQ(native_calls, 1);

  // Made with `new`, cut with disconnect, freed with delete; its signal may
  // die first.
  native = source.connect([&] { ++native_calls; });
  ASSERT_EQ(run("made = lua_connection:new(base, native)"), "");
  ASSERT_EQ(run("made:disconnect()"), "");
  source.emit();
  EXPECT_EQ(native_calls, 1);
  signal.reset();
  ASSERT_EQ(run("made:delete()"), "");
  EXPECT_NE(run("made:disconnect()"), "");
  ASSERT_EQ(run("empty = lua_connection:new(nil, nil); empty:disconnect(); empty:delete()"), "");
}

// The whole path through the bindings: a timer event made by a script, its
// bound `event` signal, and the timer's destruction by the collector.
TEST_F(LuaSignalHandlerTest, BoundTimerEventSignal) {
  if (eval("type(TimerEvent)") != "table") GTEST_SKIP() << "timer events are not bound here";
  // The first time_reach_event finds no on_timer and logs, the second runs it, so hits ends at 1
  // with one message.
  ASSERT_EQ(run(R"lua(
    hits = 0
    t = TimerEvent:new_local()
    c = connect_signal(t.event, "on_timer", "extra")
    t:time_reach_event()
    function on_timer(x) hits = hits + 1; got = x end
    t:time_reach_event()
  )lua"),
            "");
  EXPECT_EQ(eval("hits"), "1");
  EXPECT_EQ(eval("got"), "extra");
  EXPECT_EQ(messages(), std::vector<std::string>{"Handler on_timer not found in lua state!"});
  EXPECT_EQ(listed(), 1);
  // new_local left the timer to the collector: dropping the last reference destroys it with its
  // signal, which removes the entry although `c` is still held.
  ASSERT_EQ(run("t = nil"), "");
  full_gc();
  EXPECT_EQ(listed(), 0);
  ASSERT_EQ(run("disconnect_signal(c); c = nil"), "");
  full_gc();
}

TEST_F(LuaSignalHandlerTest, CollectingPassesOverWhatScriptsPutInTheTable) {
  // Each value is pasted into the chunk as source text, so "timer" means the global signal, a
  // bound object that is no connection.
  for (const char* value : {"timer", "5", "newproxy(true)", "newproxy()", "{}"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(run(std::string(R"lua(
      hits = 0
      connect_signal(plain, function() hits = hits + 1 end)
      LuaSignalHandlerConnections.foreign = )lua") +
                  value + R"lua(
      ENG3D_collect_connections()
      LuaSignalHandlerConnections.foreign = nil
    )lua"),
              "");
    plain.emit();
    EXPECT_EQ(eval("hits"), "0");
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

}  // namespace
