/*
 * Connects Lua functions to the signals of timers, progress events, remote files and the variable
 * registry, and checks when they run and when they are released. A script creates an owner and
 * connects through the bridge's connect_signal; the C++ side then steps the manual clock or emits
 * the signal, and reads the outcome from Lua globals. Much of the work is about lifetime: handlers
 * must leave the registry once their timer ends, even from inside its own firing, and signals kept
 * by a script must go dead with their owner. Two download tests also set up the web cache and the
 * proxy variable themselves.
 */
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <tolua++.h>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/lua/lua_signal_handler.h"
#include "core_engine/misc/remote/remote_file.h"
#include "core_engine/misc/timers/timer_manager.h"
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

// Carries the folder to cache_hook, which has no capture; the two download tests set it before
// they install the hook.
std::string cache_folder;

bool cache_hook(std::string& value) {
  value = cache_folder;
  return true;
}

// Handlers connected from Lua with connect_signal to the signals of the
// core classes; a default clock on a manual time source.
class ScriptSignalsTest : public TimerTest, public LuaPackageTest {
 protected:
  void SetUp() override {
    LuaPackageTest::SetUp();
    // Must follow the base SetUp, which provides L; the tests get connect_signal from here.
    bridge.register_lua_functions(L);
    // A plain tolua_pushusertype does not hand over ownership, so collecting `timers` leaves the
    // manager alone.
    tolua_pushusertype(L, TimerManager::get_instance(), "TimerManager");
    lua_setglobal(L, "timers");
  }
  void TearDown() override {
    // The state closes while the manager and the bridge still exist, because handlers may still be
    // connected. Only then are the named timers a test left behind dropped, so that the next test
    // starts without them.
    LuaPackageTest::TearDown();
    TimerManager::get_instance()->clear();
  }

  // The Lua global `name` as a number.
  double number(const char* name) {
    lua_getglobal(L, name);
    // A missing or non-numeric global reads as 0, so a misspelt name looks like a counter that
    // never moved.
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }

  // Registry slots that luaL_ref handed out and that still hold a value.
  int held_references() {
    // Counts integer keys from 1 up whose value is not a number. Key 0 is left out because
    // luaL_ref keeps the head of its free list there. A reference to a number would be missed, but
    // the handlers store functions and tables. The result is useful only as a difference against
    // an earlier count.
    int held = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
      // luaL_unref leaves a number: the next free slot.
      if (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) >= 1 &&
          lua_type(L, -1) != LUA_TNUMBER) {
        ++held;
      }
      // Removes the value but leaves the key, which lua_next needs to find the next entry.
      lua_pop(L, 1);
    }
    return held;
  }

  // Outlives the Lua state, since TearDown closes that before members are destroyed.
  LuaSignalHandler bridge;
};

TEST_F(ScriptSignalsTest, TimerHandlersRunOnUpdate) {
  // `e` waits 10 and then repeats every 10, so two steps of 10 fire it twice. `named` waits 5 but
  // kills itself on its first firing, and `f` is due each frame but stops itself, so both end at
  // 1.
  ASSERT_EQ(run(R"lua(
    fired, named = 0, 0
    e = TimerEvent(nil, 10, 10)
    connection = connect_signal(e.event, function() fired = fired + 1 end)
    eq(tolua.type(connection), "lua_connection")
    e:start()
    local t = timers:get_timer("named")
    t:set_wait_time(5)
    connect_signal(t.event, function()
      named = named + 1
      timers:kill_timer("named")  -- from inside its own signal
    end)
    t:start()
    f = FrameTimerEvent:new_local(nil, 1)
    frames = 0
    connect_signal(f.event, function() frames = frames + 1; f:stop() end)
    f:start()
  )lua"),
            "");
  step(10);
  step(10);
  EXPECT_EQ(number("fired"), 2);
  EXPECT_EQ(number("named"), 1);
  EXPECT_EQ(number("frames"), 1);
  // The event itself is still running; only the handler is cut off, so the next step must leave
  // the count at 2.
  EXPECT_EQ(run("connection:disconnect()"), "");
  step(10);
  EXPECT_EQ(number("fired"), 2);
  EXPECT_EQ(run("e, f = nil, nil\ncollectgarbage()"), "");
}

// A handler's function and extra argument live in the registry while its
// timer lives, and are freed once the timer ends, however it ends: from its
// own firing or from outside. `watch` holds them weakly.
TEST_F(ScriptSignalsTest, TimerHandlersAreFreedWhenTheirTimerEnds) {
  struct Row {
    // Names the row in failure messages.
    const char* what;
    // Lua that makes the timer and connects its handlers. It runs with `fired` reset to 0 and
    // passes each function and extra argument through `watched`.
    const char* setup;
    // Handler calls expected after a step of 10; the number must not grow after the row has ended.
    int fired;
    // Handler pairs still held after the update.
    int held;
    // Lua that ends or drops what survived the update. It is empty where the handler has already
    // ended the timer and nothing is left to release.
    const char* end;
  };
  // A handler runs out of the very objects it destroys here, so the rows vary who ends the timer
  // and how. Where two timers are due together, the expected counts do not depend on which goes
  // first: the first to fire kills the other before its turn, giving one firing. A restarted timer
  // is still held after its firing, and rows with a wait of 1000 are not due in the first step, so
  // they fire 0 times and hold one pair until `end` runs.
  const Row rows[] = {
      {"collected by its own handler", R"lua(
        t = TimerEvent:new_local(nil, 10)
        connect_signal(t.event, watched(function() fired = fired + 1; t = nil; collectgarbage() end),
                       watched({}))
        t:start()
      )lua",
       1, 0, ""},
      {"killed by its own handler", R"lua(
        local n = timers:get_timer("own")
        n:set_wait_time(10)
        connect_signal(n.event, watched(function() fired = fired + 1; timers:kill_timer("own") end),
                       watched({}))
        n:start()
      )lua",
       1, 0, ""},
      {"killed by its own handler, which also kills the next one due", R"lua(
        for _, name in ipairs({"a", "b"}) do
          local n = timers:get_timer(name)
          n:set_wait_time(10)
          connect_signal(n.event, watched(function()
            fired = fired + 1
            timers:kill_timer("a")
            timers:kill_timer("b")
          end), watched({}))
          n:start()
        end
      )lua",
       1, 0, ""},
      {"one of two due kills the other", R"lua(
        for _, pair in ipairs({{"a", "b"}, {"b", "a"}}) do
          local n = timers:get_timer(pair[1])
          n:set_wait_time(10)
          connect_signal(n.event, watched(function()
            fired = fired + 1
            timers:kill_timer(pair[2])
          end), watched({}))
          n:start()
        end
      )lua",
       1, 1, R"lua(timers:kill_timer("a") timers:kill_timer("b"))lua"},
      {"made by a call, collected by its own handler", R"lua(
        t = TimerEvent(nil, 10)
        connect_signal(t.event, watched(function() fired = fired + 1; t = nil; collectgarbage() end),
                       watched({}))
        t:start()
      )lua",
       1, 0, ""},
      {"a frame event collected by its own handler", R"lua(
        t = FrameTimerEvent(nil, 1)
        connect_signal(t.event, watched(function() fired = fired + 1; t = nil; collectgarbage() end),
                       watched({}))
        t:start()
      )lua",
       1, 0, ""},
      {"the first of two handlers kills the timer", R"lua(
        local n = timers:get_timer("own")
        n:set_wait_time(10)
        connect_signal(n.event, watched(function() fired = fired + 1; timers:kill_timer("own") end),
                       watched({}))
        connect_signal(n.event, watched(function() fired = fired + 1 end), watched({}))
        n:start()
      )lua",
       1, 0, ""},
      {"fired by the script and collected by its own handler", R"lua(
        local e = TimerEvent:new_local(nil, 1000)
        connect_signal(e.event, watched(function() fired = fired + 1; t = nil; collectgarbage() end),
                       watched({}))
        t, e = e, nil
        t:time_reach_event()
      )lua",
       1, 0, ""},
      {"connected on a coroutine, killed by its own handler", R"lua(
        local co = coroutine.create(function()
          local n = timers:get_timer("own")
          n:set_wait_time(10)
          connect_signal(n.event, watched(function() fired = fired + 1; timers:kill_timer("own") end),
                         watched({}))
          n:start()
        end)
        assert(coroutine.resume(co))
      )lua",
       1, 0, ""},
      {"disconnected by its own handler", R"lua(
        t = TimerEvent(nil, 10, 10)
        c = connect_signal(t.event, watched(function() fired = fired + 1; c:disconnect() end),
                           watched({}))
        t:start()
      )lua",
       1, 0, "t, c = nil, nil"},
      {"every connection cut from a handler", R"lua(
        t = TimerEvent(nil, 10, 10)
        connect_signal(t.event, watched(function() fired = fired + 1; ENG3D_collect_connections() end),
                       watched({}))
        t:start()
      )lua",
       1, 0, "t = nil"},
      {"stopped and restarted by its own handler", R"lua(
        t = TimerEvent:new_local(nil, 10)
        connect_signal(t.event, watched(function() fired = fired + 1; t:stop(); t:start() end),
                       watched({}))
        t:start()
      )lua",
       1, 1, "t = nil"},
      {"collected while not firing", R"lua(
        t = TimerEvent:new_local(nil, 1000)
        connect_signal(t.event, watched(function() fired = fired + 1 end), watched({}))
        t:start()
      )lua",
       0, 1, "t = nil"},
      {"killed while not firing", R"lua(
        local n = timers:get_timer("own")
        n:set_wait_time(1000)
        connect_signal(n.event, watched(function() fired = fired + 1 end), watched({}))
        n:start()
      )lua",
       0, 1, R"lua(timers:kill_timer("own"))lua"},
  };
  // `watch` has weak keys, so it lists the functions and tables without keeping them alive. `held`
  // collects twice, because finalizers run by the first pass release references whose targets only
  // the second can free. Each handler has a function and a table, so the count is halved: one live
  // handler leaves 2 entries and gives 1.
  ASSERT_EQ(run(R"lua(
    watch = setmetatable({}, {__mode = "k"})
    function watched(v) watch[v] = true return v end
    function held()
      collectgarbage()
      collectgarbage()
      local n = 0
      for _ in pairs(watch) do n = n + 1 end
      return n / 2
    end
  )lua"),
            "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken before the setup, so that references held by the fixture itself cancel out in the
    // comparisons below.
    const int references = held_references();
    // The reset shares a chunk with the setup, so that counts from the previous row cannot leak
    // into this one.
    ASSERT_EQ(run(std::string("fired = 0\n") + row.setup), "");
    // Reaches the timers that wait 10 and the one-frame event, but not those that wait 1000.
    step(10);
    EXPECT_EQ(number("fired"), row.fired);
    EXPECT_EQ(run("held_now = held()"), "");
    EXPECT_EQ(number("held_now"), row.held);
    // Each held handler occupies two registry slots, one for the function and one for the extra
    // argument: a row with one surviving pair must show the earlier count plus 2.
    EXPECT_EQ(held_references(), references + 2 * row.held);
    EXPECT_EQ(run(row.end), "");
    // The end script may only drop the last reference; the collection inside `held` is what then
    // destroys the timer and frees its handlers.
    EXPECT_EQ(run("held_now = held()"), "");
    EXPECT_EQ(number("held_now"), 0);
    // Back at the starting count, so neither a slot nor a value leaked. The weak table alone would
    // not show a slot left holding something else.
    EXPECT_EQ(held_references(), references);
    // Nothing left to fire.
    step(1000);
    // The step just made is as long as the longest wait in the rows, so a timer that had survived
    // its end would have come due and raised the count.
    EXPECT_EQ(number("fired"), row.fired);
  }
}

TEST_F(ScriptSignalsTest, ProgressHandlersRunUntilTheEventEnds) {
  // `p` runs from 0 to 2 in steps of 1, one every 10, and should report its start and its end once
  // each. `q` starts at its end value and is deleted by its own finished handler, while the event
  // is still emitting that signal.
  ASSERT_EQ(run(R"lua(
    calls = {}
    p = ProgressEvent(0, 2, 1, 10)
    connect_signal(p.started, function() calls[#calls + 1] = "started" end)
    connect_signal(p.finished, function() calls[#calls + 1] = "finished" end)
    -- Deleted from inside its own finished signal.
    q = ProgressEvent:new(0, 0)
    connect_signal(q.finished, function() q:delete() end)
  )lua"),
            "");
  // Four steps cover the three values 0, 1 and 2 and the end that follows them.
  for (int i = 0; i < 4; ++i) step(10);
  // Both globals still hold their Lua values, but the objects are gone, so a member read and a
  // second delete must raise an error instead of reaching them.
  EXPECT_EQ(run(R"lua(
    eq(table.concat(calls, ","), "started,finished")
    fails(function() return p.started end, "invalid 'self' in accessing variable 'started'")
    fails(function() q:delete() end, "invalid 'self' in function 'delete'")
    p, q = nil, nil
    collectgarbage()
  )lua"),
            "");
}

// Signals a script keeps past their owner: each row makes an owner, keeps
// its signals in `kept`, and ends the owner. The kept values then refuse to
// connect (the bridge's error for a value without an object) and to be
// assigned (the emptied box's argument error), and reach no freed memory.
TEST_F(ScriptSignalsTest, KeptSignalsDieWithTheirOwner) {
  // Each row pairs a name with a function that replaces `kept`. `live` maps a signal's type name
  // to an owner that still exists and a field of that type, so an assignment fails because of the
  // dead value and not because of a type mismatch. Its error names the same type twice, the
  // expected one marked "(not deleted)". The count check at the end keeps an empty `kept` from
  // passing unnoticed.
  ASSERT_EQ(run(R"lua(
    local timer_signal = "sigc::signal0<void,tev_accumulator>"
    local void_signal = "sigc::signal0<void>"
    rows = {
      {"timer event collected", function()
        local t = TimerEvent:new_local(nil, 10)
        kept = {event = t.event}
        t = nil
        collectgarbage()
      end},
      {"frame event made by a call, collected", function()
        local t = FrameTimerEvent(nil, 1)
        kept = {event = t.event}
        t = nil
        collectgarbage()
      end},
      {"named timer killed", function()
        local t = timers:create("kept", 1)
        kept = {event = t.event}
        timers:kill_timer("kept")
      end},
      {"progress event deleted", function()
        local p = ProgressEvent:new(0, 5)
        kept = {started = p.started, event = p.event, finished = p.finished}
        p:delete()
      end},
      {"progress event collected", function()
        local p = ProgressEvent:new_local(0, 5)
        kept = {started = p.started, finished = p.finished}
        p = nil
        collectgarbage()
      end},
      {"remote file deleted", function()
        local f = RemoteFile:new()
        kept = {loaded = f.loaded, failed = f.failed}
        f:delete()
      end},
      {"remote file collected", function()
        local f = RemoteFile()
        kept = {loaded = f.loaded, failed = f.failed}
        f = nil
        collectgarbage()
      end},
    }
    -- A live field of each signal type, to assign kept values to.
    live = {
      [timer_signal] = {TimerEvent:new_local(), "event"},
      [void_signal] = {RemoteFile:new_local(), "loaded"},
      ["sigc::signal1<void,int>"] = {ProgressEvent:new_local(0, 1000), "event"},
    }

    function check_kept(name)
      local count = 0
      for field, signal in pairs(kept) do
        count = count + 1
        local what = name .. ": " .. field
        local ok, err = pcall(connect_signal, signal, function() end)
        eq(ok, false, what .. " connects")
        eq(string.match(tostring(err), ": signal is nil$") ~= nil, true, what .. ": " .. tostring(err))
        local type = tolua.type(signal)
        local owner, live_field = unpack(live[type])
        fails(function() owner[live_field] = signal end, value_error(type, type .. " (not deleted)"),
              what .. " assigned")
      end
      eq(count > 0, true, name .. " kept signals")
    end
  )lua"),
            "");
  lua_getglobal(L, "rows");
  // The loop bound comes from the Lua table, and the assertion below it makes sure that a row lost
  // from the table does not go unseen.
  const int rows = static_cast<int>(lua_objlen(L, -1));
  lua_pop(L, 1);
  ASSERT_EQ(rows, 7);
  // Lua tables count from 1. For i = 3 the script text becomes rows[3][2]() to end the owner, then
  // check_kept(rows[3][1]) to test what it left.
  for (int i = 1; i <= rows; ++i) {
    const std::string row = "rows[" + std::to_string(i) + "]";
    ASSERT_EQ(run(row + "[2]()"), "") << row;
    // Progress events end with their clock only; the row's own ending
    // already ran.
    step(10);
    EXPECT_EQ(run("check_kept(" + row + "[1])"), "") << row;
  }
  // `live` goes as well, since its owners would otherwise stay until the state closes.
  EXPECT_EQ(run("kept, live = nil, nil\ncollectgarbage()"), "");
}

// A progress event that ends by itself takes the signals scripts kept.
TEST_F(ScriptSignalsTest, KeptSignalsOfAnEndedProgressEventAreEmptied) {
  // Keeps the signal in a global of its own and connects through that value, not through a fresh
  // read of the field.
  ASSERT_EQ(run(R"lua(
    ended = 0
    p = ProgressEvent(0, 1, 1, 10)
    finished = p.finished
    connect_signal(finished, function() ended = ended + 1 end)
  )lua"),
            "");
  for (int i = 0; i < 4; ++i) step(10);
  // The handler ran once, so the signal is still whole while the end is being announced and is
  // emptied only afterwards.
  EXPECT_EQ(number("ended"), 1);
  EXPECT_EQ(run(R"lua(
    local ok, err = pcall(connect_signal, finished, function() end)
    eq(ok, false)
    eq(string.match(err, ": signal is nil$") ~= nil, true, err)
    fails(function() return p.finished end, "invalid 'self' in accessing variable 'finished'")
  )lua"),
            "");
}

// While the owner lives, a kept signal connects and fires like one read
// afresh; the same value comes back on every read.
TEST_F(ScriptSignalsTest, KeptSignalOfALiveOwnerConnectsAndFires) {
  // The owners `t` and `f` are globals and stay alive after the chunk, while the kept signals are
  // locals. The collection between the two reads of t.event shows that the value in use is not
  // swapped for a new one.
  ASSERT_EQ(run(R"lua(
    fired, loaded = 0, 0
    t = TimerEvent:new_local(nil, 10)
    local event = t.event
    collectgarbage()
    eq(rawequal(event, t.event), true, "same value")
    connect_signal(event, function() fired = fired + 1 end)
    t:start()
    f = RemoteFile:new_local()
    local signal = f.loaded
    connect_signal(signal, function() loaded = loaded + 1 end)
  )lua"),
            "");
  step(10);
  EXPECT_EQ(number("fired"), 1);
  lua_getglobal(L, "f");
  auto* file = static_cast<RemoteFile*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(file, nullptr);
  // Emitted from C++ so that the handler can be tested without a download.
  file->loaded.emit();
  EXPECT_EQ(number("loaded"), 1);
  EXPECT_EQ(run("t, f = nil, nil\ncollectgarbage()"), "");
}

TEST_F(ScriptSignalsTest, RegistryChangesMadeFromLuaFireTheRegistrySignal) {
  GlobalVars vars;
  // The variable exists before the scripts run, so they change an entry instead of making one.
  vars.set_int_var("cl_speed", 1, GlobalVars::VAR);
  // Shows that the instance scripts reach works on this variable, and that the text "4" reads back
  // as the integer 4. It runs before the counter is connected, so its change is not counted.
  ASSERT_EQ(run(R"lua(
    local g = GlobalVars:get_instance()
    g:set_var("cl_speed", "4")
    eq(g:get_int_var("cl_speed"), 4)
  )lua"),
            "");
  int changes = 0;
  vars.variable_changed.connect([&](const char*) { ++changes; });
  EXPECT_EQ(run(R"lua(
    local g = GlobalVars:get_instance()
    g:set_var("cl_speed", "5")
    g:reset_var("cl_speed")
    g:emit_variable_changed("cl_speed")
  )lua"),
            "");
  // One emission each for the set, the reset and the explicit emit.
  EXPECT_EQ(changes, 3);
}

TEST_F(ScriptSignalsTest, LoadedHandlerRunsWhenTheDownloadCompletes) {
  TempDir temp;
  cache_folder = temp.path().string();
  RemoteFile::set_sdb_path_hook(&cache_hook);
  const char* proxy = std::getenv("http_proxy");
  // Copied before unsetenv, which may invalidate the pointer from getenv.
  const std::optional<std::string> saved = proxy ? std::optional<std::string>(proxy) : std::nullopt;
  unsetenv("http_proxy");
  LoopbackHttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = "payload";
    return reply;
  });
  lua_pushstring(L, server.url("/p").c_str());
  lua_setglobal(L, "url");
  // The handler reads the size at the moment of the signal, so the buffer must already be full
  // when `loaded` fires. 0 serves as the mark for "not yet".
  ASSERT_EQ(run(R"lua(
    size = 0
    file = RemoteFile(url)
    connect_signal(file.loaded, function() size = file:get_size() end)
    file:start()
  )lua"),
            "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The clock steps move the engine, and the short sleep gives the server and the socket real
  // time. The deadline keeps a lost signal from hanging the run.
  while (number("size") == 0 && std::chrono::steady_clock::now() < deadline) {
    step(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // "payload" is 7 bytes. An EXPECT lets the cleanup below run even when the download failed.
  EXPECT_EQ(number("size"), 7);
  // The file must go while the server and the temporary folder, both locals, still exist.
  EXPECT_EQ(run("file = nil\ncollectgarbage()"), "");
  RemoteFile::set_sdb_path_hook(nullptr);
  // A variable that was missing at the start simply stays unset.
  if (saved) setenv("http_proxy", saved->c_str(), 1);
}

// A request that the server answers 404 ends in `failed`, which a script can
// wait for beside `loaded`.
TEST_F(ScriptSignalsTest, FailedHandlerRunsWhenTheServerAnswers404) {
  TempDir temp;
  cache_folder = temp.path().string();
  RemoteFile::set_sdb_path_hook(&cache_hook);
  const char* proxy = std::getenv("http_proxy");
  const std::optional<std::string> saved = proxy ? std::optional<std::string>(proxy) : std::nullopt;
  unsetenv("http_proxy");
  LoopbackHttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.status = 404;
    reply.body = "missing";
    return reply;
  });
  lua_pushstring(L, server.url("/gone").c_str());
  lua_setglobal(L, "url");
  // The state is IDLE before the start and RUNNING right after it, so start returns before the
  // outcome is known. The failed handler copies status, state and error text at the moment of the
  // signal, which shows they are already final when it runs.
  ASSERT_EQ(run(R"lua(
    status, loaded, failed = 0, 0, 0
    file = RemoteFile(url)
    eq(file:get_state(), RemoteFile.IDLE)
    connect_signal(file.loaded, function() loaded = loaded + 1 end)
    connect_signal(file.failed, function()
      failed = failed + 1
      status = file:get_http_status()
      state = file:get_state()
      why = file:get_error()
    end)
    file:start()
    eq(file:get_state(), RemoteFile.RUNNING)
  )lua"),
            "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (number("failed") == 0 && std::chrono::steady_clock::now() < deadline) {
    step(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The server did send the body "missing", yet the size stays 0: the body of a failed request is
  // not offered to scripts. is_done stays false too, so a script that polls it alone would never
  // see the failure.
  EXPECT_EQ(run(R"lua(
    eq(failed, 1, "failed once")
    eq(loaded, 0, "never loaded")
    eq(status, 404)
    eq(state, RemoteFile.FAILED)
    eq(why, "HTTP status 404")
    eq(file:is_done(), false)
    eq(file:get_size(), 0)
    file = nil
    collectgarbage()
  )lua"),
            "");
  RemoteFile::set_sdb_path_hook(nullptr);
  if (saved) setenv("http_proxy", saved->c_str(), 1);
}

}  // namespace

namespace {

TEST_F(ScriptSignalsTest, ClosingTheStateWithARunningProgressEventIsSafe) {
  // The event has a hundred steps ahead of it at 10 each, so it is still running when the test
  // body returns.
  ASSERT_EQ(run(R"lua(
    ended = 0
    running = ProgressEvent(0, 100, 1, 10)
    connect_signal(running.finished, function() ended = ended + 1 end)
  )lua"),
            "");
  // Starts the event and leaves it connected. The real check is TearDown, which closes the state
  // that holds the finished handler.
  step(10);
}

}  // namespace
