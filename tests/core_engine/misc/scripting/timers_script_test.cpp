/*
 * Tests the Lua bindings for time values, clocks, timer events, progress events, named timers and
 * date functions. Scripts create and configure the objects; the C++ side counts their signals and
 * moves a manual clock, so firings are exact and need no real waiting. Ownership is the recurring
 * theme: script-made timers go with their Lua value, progress events end themselves or go with
 * their clock, and named timers belong to the manager. Once an object is gone, the Lua values that
 * named it must raise errors rather than reach it. The date functions are compared with fixed
 * results and with the native functions.
 */
#include <memory>
#include <string>
#include <vector>

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/progress_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/misc/timers/timer_manager.h"
#include "core_engine/misc/utilities/date_functions.h"
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"

namespace {

// A Lua state beside a default clock on a manual time source; the state is
// closed before the clock goes.
class TimersScriptTest : public TimerTest, public LuaPackageTest {
 protected:
  void SetUp() override {
    LuaPackageTest::SetUp();
    // Pushed without ownership, so collecting the Lua value does not delete the manager.
    tolua_pushusertype(L, TimerManager::get_instance(), "TimerManager");
    lua_setglobal(L, "timers");
  }
  void TearDown() override {
    LuaPackageTest::TearDown();
    // Named timers belong to the manager, not to the state, and would otherwise carry over into
    // the next test.
    TimerManager::get_instance()->clear();
  }

  // The object in the Lua global `name`.
  template <typename T>
  T* global(const char* name) {
    // The pointer stays owned by whoever owned it before, and the cast is unchecked: T has to
    // match what the global holds.
    lua_getglobal(L, name);
    auto* p = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return p;
  }

  // Counts the firings of the event in the Lua global `name`.
  void count_firings(const char* name, int& count) {
    TimerEventBase* e = global<TimerEvent>(name);
    // A failure here leaves only this helper, not the calling test, whose count then stays at 0.
    ASSERT_NE(e, nullptr);
    // The counter is held by reference, so it must live for as long as the event can fire.
    e->event.connect([&count] { ++count; });
  }
};

TEST_F(TimersScriptTest, TimeValFieldsAreUnsignedAndIndependent) {
  // The constructor leaves its whole argument in milliseconds. 90061001 is also one of each unit:
  // 86400000 + 3600000 + 60000 + 1000 + 1. Totals wrap at 32 bits, so 50 days, 4320000000 ms, read
  // as 25032704. Field writes wrap too: -1 becomes 4294967295, and 4294967296 + 7.9 becomes 7.
  EXPECT_EQ(run(R"lua(
    local t = TimeVal(90061001)
    eq(t.milliseconds, 90061001)
    eq(t.seconds + t.minutes + t.hours + t.days, 0)
    eq(t:calculate_time(), 90061001)
    local u = TimeVal:new_local()
    u.days, u.hours, u.minutes, u.seconds, u.milliseconds = 1, 1, 1, 1, 1
    eq(u:calculate_time(), 90061001)
    u.milliseconds = 1500
    eq(u.milliseconds, 1500, "not normalised")
    local w = TimeVal()
    w.days = 50
    eq(w:calculate_time(), 25032704, "wraps in 32 bits")
    w.seconds = -1
    eq(w.seconds, 4294967295)
    w.minutes = 4294967296 + 7.9
    eq(w.minutes, 7)
    eq(TimeVal.delete, nil)
    local cases = {
      {function() TimeVal:new("x") end, arg_error("new", 2, "string", "[no object]")},
      {function() TimeVal(1, 2) end, arg_error("new", 2, "number", "[no object]")},
      {function() t:calculate_time(1) end, arg_error("calculate_time", 2, "number", "[no object]")},
      {function() TimeVal.calculate_time(nil) end, "invalid 'self' in function 'calculate_time'"},
      {function() t.seconds = {} end, value_error("table", "number")},
      {function() return rawget(TimeVal, ".get").days(nil) end,
       "invalid 'self' in accessing variable 'days'"},
    }
    for i, c in ipairs(cases) do fails(c[1], c[2], "case " .. i) end
  )lua"),
            "");
}

TEST_F(TimersScriptTest, TimerEventFromLuaFiresOnUpdateAndStopsAfterItsCount) {
  // Moves the clock off zero, so that a trigger time (1000 + 100 = 1100) can be told from the time
  // that is left (100).
  step(1000);
  ASSERT_EQ(run(R"lua(
    e = TimerEvent("", 100, 50, 3)
    eq(e:get_name(), "unnamed_timer")
    eq(e:is_started(), false)
    eq(e:get_current_time(), 0)
    eq(e:get_wait_time(), 100)
    eq(e:get_retrigger_interval(), 50)
    eq(e:get_retrigger_count(), 3)
    e:start()
    eq(e:is_started(), true)
    eq(e:get_trigger_time(), 1100)
    eq(e:get_current_time(), 100)
  )lua"),
            "");
  int fired = 0;
  count_firings("e", fired);
  // These three steps land on 1100, 1150 and 1200: the first wait and then two retrigger
  // intervals, which uses up the count of 3.
  step(100);
  step(50);
  step(50);
  EXPECT_EQ(fired, 3);
  // The firing that uses up the count ends the run uncounted.
  EXPECT_EQ(run(R"lua(
    eq(e:get_execute_count(), 2)
    eq(e:is_started(), false)
    eq(e:get_current_time(), 0)
    -- An overdue trigger reads as unsigned 32-bit arithmetic.
    e:set_retrigger_count(0)
    e:set_wait_time(0)
    e:set_retrigger_interval(0)
    e:start()
  )lua"),
            "");
  // The clock stands at 1200, so a trigger time of 1199 leaves -1, read as 4294967295.
  // time_reach_event fires at once without a step and makes the fourth firing; restart and stop
  // add none.
  EXPECT_EQ(run(R"lua(
    e:set_trigger_time(1199)
    eq(e:get_trigger_time(), 1199)
    eq(e:get_current_time(), 4294967295)
    e:time_reach_event()
    e:restart()
    e:stop()
    e:set_forced_events(true)
    e:set_name("ignored")
    eq(e:get_name(), "unnamed_timer")
    e = nil
    collectgarbage()
  )lua"),
            "");
  EXPECT_EQ(fired, 4);
  // The collected event left its clock.
  step(1000);
}

TEST_F(TimersScriptTest, ConstructorsChooseTheClockByTheirArguments) {
  // Must exist before the script runs, since the constructors look a clock up by its name.
  CentralTimer other("other");
  // A leading string is a clock only when it is followed by another name argument; "10" before a
  // number is just a name. An unknown clock name falls back to the default clock.
  ASSERT_EQ(run(R"lua(
    on_default = TimerEvent:new_local("10", 10)      -- a name, then a wait
    on_other = TimerEvent("other", "named", 10)      -- a clock, then a name
    frames = FrameTimerEvent("other", nil, 2)
    unknown = FrameTimerEvent:new_local("no such clock", "x", 1)
    for _, e in ipairs({on_default, on_other, frames, unknown}) do e:start() end
    eq(tolua.type(frames), "FrameTimerEvent")
    eq(frames:get_wait_time(), 2)
  )lua"),
            "");
  int on_default = 0, on_other = 0, frames = 0, unknown = 0;
  count_firings("on_default", on_default);
  count_firings("on_other", on_other);
  count_firings("frames", frames);
  count_firings("unknown", unknown);
  // Moves the default clock only, so the timer on `other` stays silent although its wait has
  // passed on the time source.
  step(10);
  EXPECT_EQ(on_default, 1);
  EXPECT_EQ(on_other, 0);
  EXPECT_EQ(unknown, 1);  // the default clock's first frame
  // Updated by hand, twice, because the frame event on this clock waits for two frames.
  other.update();
  other.update();
  EXPECT_EQ(on_other, 1);
  EXPECT_EQ(frames, 1);
  // Counting self as 1, a sixth argument to TimerEvent:new sits at position 7, the first one too
  // many.
  EXPECT_EQ(run(R"lua(
    local cases = {
      {function() TimerEvent:new(1, 2, 3, 4, 5, 6) end, arg_error("new", 7, "number", "[no object]")},
      {function() FrameTimerEvent({}) end, arg_error("new", 2, "table", "string")},
      {function() on_default:set_wait_time("x") end, arg_error("set_wait_time", 2, "string", "number")},
      {function() on_default:start(1) end, arg_error("start", 2, "number", "[no object]")},
      {function() on_default:set_forced_events(1) end,
       arg_error("set_forced_events", 2, "number", "boolean")},
      {function() TimerEventBase.restart(nil) end, "invalid 'self' in function 'restart'"},
      {function() TimerEventBase.get_name(nil) end, "invalid 'self' in function 'get_name'"},
      {function() on_default.event = 1 end,
       value_error("number", "sigc::signal0<void,tev_accumulator>")},
    }
    for i, c in ipairs(cases) do fails(c[1], c[2], "case " .. i) end
    eq(TimerEvent.delete, nil)
    eq(tolua.type(on_default.event), "sigc::signal0<void,tev_accumulator>")
    eq(on_default.event, on_default.event)
  )lua"),
            "");
}

TEST_F(TimersScriptTest, ProgressEventEndsOnceAndItsValuesGoStale) {
  // One event is made by a call and one by `new`, which also returns the clock name it was given.
  // The second counts down, from 5 to 0 in steps of -5.
  ASSERT_EQ(run(R"lua(
    owned = ProgressEvent(0, 2, 1, 10)
    local kept, clock = ProgressEvent:new("", 5, 0, -5, 10)
    eq(clock, "")
    borrowed = kept
    eq(tolua.type(owned.started), "sigc::signal0<void>")
    eq(tolua.type(owned.event), "sigc::signal1<void,int>")
    eq(owned.finished, owned.finished)
    eq(ProgressEvent.start, nil, "no timer members")
  )lua"),
            "");
  using Calls = std::vector<std::string>;
  Calls a, b;
  // The three signals append to one list, so their order relative to each other is checked and not
  // just their number.
  auto watch = [](ProgressEvent* p, Calls& calls) {
    p->started.connect([&calls] { calls.push_back("started"); });
    p->event.connect([&calls](int v) { calls.push_back(std::to_string(v)); });
    p->finished.connect([&calls] { calls.push_back("finished"); });
  };
  watch(global<ProgressEvent>("owned"), a);
  watch(global<ProgressEvent>("borrowed"), b);
  for (int i = 0; i < 4; ++i) step(10);
  // The end value is reported before finished: 0, 1, 2 upwards, and 5, 0 for the event that counts
  // down.
  EXPECT_EQ(a, (Calls{"started", "0", "1", "2", "finished"}));
  EXPECT_EQ(b, (Calls{"started", "5", "0", "finished"}));
  // The events destroyed themselves when they ended. Their Lua values were emptied, so the
  // collection at the end has nothing left to delete.
  EXPECT_EQ(run(R"lua(
    fails(function() return owned.finished end, "invalid 'self' in accessing variable 'finished'")
    fails(function() owned.started = borrowed end, "invalid 'self' in accessing variable 'started'")
    fails(function() borrowed:delete() end, "invalid 'self' in function 'delete'")
    owned, borrowed = nil, nil
    collectgarbage()
  )lua"),
            "");
}

TEST_F(TimersScriptTest, ProgressEventDeletedEarlyOrWithItsClock) {
  // Held by pointer so that the clock can be destroyed in the middle of the test.
  auto clock_b = std::make_unique<CentralTimer>("b");
  // With "b" taken as the clock name, the next argument must be a number, hence the error at
  // position 3.
  ASSERT_EQ(run(R"lua(
    early = ProgressEvent:new(0, 10)
    local p, name = ProgressEvent:new_local("b", 0, 10, 1, 5)
    eq(name, "b")
    with_clock = p
    fails(function() ProgressEvent:new("b") end, arg_error("new", 3, "[no object]", "number"))
    fails(function() ProgressEvent.delete(nil) end, "invalid 'self' in function 'delete'")
    fails(function() early.event = early.started end,
          value_error("sigc::signal0<void>", "sigc::signal1<void,int>"))
  )lua"),
            "");
  int finished = 0;
  global<ProgressEvent>("early")->finished.connect([&] { ++finished; });
  global<ProgressEvent>("with_clock")->finished.connect([&] { ++finished; });
  EXPECT_EQ(run("early:delete()"), "");
  // Deleting an event early still announces its end, once.
  EXPECT_EQ(finished, 1);
  clock_b.reset();  // takes its progress events along
  EXPECT_EQ(run(R"lua(
    fails(function() return with_clock.event end, "invalid 'self' in accessing variable 'event'")
    fails(function() early:delete() end, "invalid 'self' in function 'delete'")
    with_clock = nil
    collectgarbage()
  )lua"),
            "");
}

// Events made on a coroutine: the coroutine may be collected, or its state
// closed, before the event goes; neither may be searched afterwards.
TEST_F(TimersScriptTest, ProgressEventMadeOnACoroutineOutlivesIt) {
  // The event keeps its Lua value after the coroutine that made it is collected. Deleting it must
  // empty that value, which the second delete shows by its error.
  EXPECT_EQ(run(R"lua(
    local co = coroutine.create(function() return ProgressEvent:new(0, 10) end)
    local ok, made = coroutine.resume(co)
    eq(ok, true)
    co = nil
    collectgarbage()
    collectgarbage()
    made:delete()
    fails(function() made:delete() end, "invalid 'self' in function 'delete'")
  )lua"),
            "");

  // A state of its own, because the fixture's L has to stay open until TearDown.
  lua_State* other = luaL_newstate();
  luaL_openlibs(other);
  tolua_misc_open(other);
  ASSERT_EQ(luaL_dostring(other, R"lua(
    local co = coroutine.create(function() return ProgressEvent:new(0, 1) end)
    local ok, made = coroutine.resume(co)
    kept = made
  )lua"),
            0);
  lua_getglobal(other, "kept");
  // Fetched before the state closes. The event was made by `new`, so closing the state does not
  // destroy it and the connection below stays valid.
  auto* event = static_cast<ProgressEvent*>(tolua_tousertype(other, -1, nullptr));
  ASSERT_NE(event, nullptr);
  int finished = 0;
  event->finished.connect([&] { ++finished; });
  lua_close(other);
  for (int i = 0; i < 4; ++i) step(10);  // it ends and destroys itself
  // The event finished after its state was gone, so ending it does not depend on the state that
  // made it.
  EXPECT_EQ(finished, 1);
}

TEST_F(TimersScriptTest, NamedTimersBelongToTheManager) {
  // Creating "blend" again returns the existing timer even though another kind is asked for. Kind
  // 2 does not exist and gives nil and a log line. `fade` first fires after 10 and then every 100.
  ASSERT_EQ(run(R"lua(
    local frame = timers:create("blend", 0)
    eq(tolua.type(frame), "TimerEventBase")
    eq(timers:create("blend", 1), frame, "the same timer, whatever the kind")
    eq(timers:get_timer("blend"), frame)
    eq(timers:create("bad", 2), nil)
    fade = timers:get_timer("fade")
    fade:set_wait_time(10)
    fade:set_retrigger_interval(100)
    fade:start()
    eq(TimerEventBase.delete, nil)
    local cases = {
      {function() timers:create("x") end, arg_error("create", 3, "[no object]", "number")},
      {function() timers:get_timer({}) end, arg_error("get_timer", 2, "table", "string")},
      {function() timers:kill_timer() end, arg_error("kill_timer", 2, "[no object]", "string")},
      {function() TimerManager.create(nil, "x", 1) end, "invalid 'self' in function 'create'"},
    }
    for i, c in ipairs(cases) do fails(c[1], c[2], "case " .. i) end
  )lua"),
            "");
  EXPECT_EQ(logger.count("Invalid type of timer!\n"), 1);
  int fired = 0;
  count_firings("fade", fired);
  step(10);
  EXPECT_EQ(fired, 1);

  // A second state holds the same timer.
  lua_State* other = luaL_newstate();
  tolua_misc_open(other);
  tolua_pushusertype(other, TimerManager::get_instance(), "TimerManager");
  lua_setglobal(other, "timers");
  // A global keeps the value alive in this state, so both states now refer to one timer.
  ASSERT_EQ(luaL_dostring(other, "held = timers:get_timer('fade')"), 0);

  // Killing the timer empties the value here and the one in the other state. A name that was never
  // made is accepted without an error.
  EXPECT_EQ(run(R"lua(
    timers:kill_timer("fade")
    timers:kill_timer("never made")
    fails(function() fade:start() end, "invalid 'self' in function 'start'")
    fails(function() return fade.event end, "invalid 'self' in accessing variable 'event'")
    fade = nil
    collectgarbage()
  )lua"),
            "");
  // A full retrigger interval passes; had the timer survived, it would have fired a second time.
  step(100);
  EXPECT_EQ(fired, 1);
  EXPECT_NE(luaL_dostring(other, "held:start()"), 0);
  // Copied into a string because the text belongs to the state, which is closed below.
  const std::string error = lua_tostring(other, -1);
  EXPECT_NE(error.find("invalid 'self' in function 'start'"), std::string::npos) << error;
  lua_close(other);
  // The engine killing a timer empties the script's value too.
  ASSERT_EQ(run("again = timers:get_timer('again')"), "");
  TimerManager::get_instance()->kill_timer("again");
  EXPECT_EQ(run(R"lua(fails(function() again:stop() end, "invalid 'self' in function 'stop'"))lua"),
            "");
}

// The native date functions, called by name with numbers.
int native_dates(lua_State* S) {
  // Argument 1 is the function's name, so the numbers start at index 2. Fractions are dropped as
  // in the bindings: 2000.9 counts as the year 2000.
  const auto n = [S](int i) { return static_cast<int32_t>(lua_tointeger(S, i)); };
  // Needs a string as the first argument, since a null result could not be turned into a
  // std::string.
  const std::string name = lua_tostring(S, 1);
  if (name == "is_leap_year") {
    lua_pushboolean(S, is_leap_year(n(2)));
  } else if (name == "days_per_month") {
    lua_pushinteger(S, days_per_month(n(2), n(3)));
  } else if (name == "days_in_year") {
    lua_pushinteger(S, days_in_year(n(2)));
  } else if (name == "days_up_to_month") {
    lua_pushinteger(S, days_up_to_month(n(2), n(3)));
  } else if (name == "days_between_dates") {
    lua_pushinteger(S, days_between_dates(n(2), n(3), n(4), n(5), n(6), n(7)));
  } else if (name == "hours_between_dates") {
    lua_pushinteger(S, hours_between_dates(n(2), n(3), n(4), n(5), n(6), n(7), n(8), n(9)));
  } else {
    // Also reached by any name not listed above, so a new function needs its own branch before
    // this one.
    lua_pushinteger(
        S, minutes_between_dates(n(2), n(3), n(4), n(5), n(6), n(7), n(8), n(9), n(10), n(11)));
  }
  return 1;
}

TEST_F(TimersScriptTest, DateFunctionsMatchTheNativeOnes) {
  lua_register(L, "native_dates", native_dates);
  // Each result is compared with a literal and with the native function. Months outside 1 to 12
  // count 30 days. From 10 January to 5 February is 21 + 5 = 26 days, and from 23:30 to 01:15 the
  // next day is 105 minutes. Going backwards, days and hours come out negative (10 to 7 gives -3),
  // while the minutes case gives -1. These are plain functions without self, so argument positions
  // start at 1.
  EXPECT_EQ(run(R"lua(
    local cases = {
      {"is_leap_year", {1900}, false}, {"is_leap_year", {2000}, true},
      {"is_leap_year", {2024}, true}, {"days_per_month", {2, 2024}, 29},
      {"days_per_month", {13, 2024}, 30}, {"days_per_month", {0, 2023}, 30},
      {"days_in_year", {2023}, 365}, {"days_up_to_month", {2, 2023}, 59},
      {"days_up_to_month", {0, 2023}, 0},
      {"days_between_dates", {31, 12, 2010, 1, 1, 2011}, 1},
      {"days_between_dates", {10, 1, 2020, 5, 2, 2020}, 26},
      {"days_between_dates", {2, 1, 2020, 1, 1, 2020}, -1},
      {"hours_between_dates", {1, 1, 2020, 1, 1, 2020, 10, 7}, -3},
      {"minutes_between_dates", {1, 1, 2020, 1, 1, 2020, 10, 7, 0, 0}, -1},
      {"minutes_between_dates", {1, 1, 2020, 2, 1, 2020, 23, 1, 30, 15}, 105},
      {"days_in_year", {2000.9}, 366},
    }
    for i, c in ipairs(cases) do
      local got = _G[c[1]](unpack(c[2]))
      eq(got, c[3], c[1] .. " case " .. i)
      eq(got, native_dates(c[1], unpack(c[2])), c[1] .. " native " .. i)
    end
    fails(function() days_between_dates(1, 2, 3, 4, 5) end,
          arg_error("days_between_dates", 6, "[no object]", "number"))
    fails(function() is_leap_year("x") end, arg_error("is_leap_year", 1, "string", "number"))
  )lua"),
            "");
}

}  // namespace
