/*
 * Runs Lua chunks inside an entity to check its coroutines and its named locks. A lock is a queue:
 * grab adds the calling coroutine and suspends it when another one holds the lock, and release
 * removes the holder's entry and lets the next one run. corun starts a coroutine and coresume
 * continues one through a reference that cogetref gave while it was running. A failed check in Lua
 * raises an error, which run() returns as text, so comparing with "" asserts that the whole chunk
 * ran through.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"

namespace {

// release runs the next waiter before it returns to its caller. A holds the lock and B queues as
// number 2; when A releases, B gets 1, the entries left in the queue, and releases with 0 before A
// reaches "A done". A's release still returns 1, although B has emptied the queue by then.
TEST_F(LuaEntityTest, ReleaseHandsTheLockToTheNextWaiter) {
  LuaEntity* entity = add("locker", 1);
  // The assertion ends the test here when there is no entity, since run() uses the pointer at
  // once.
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(run(entity, R"lua(
    order = {}
    function holder()
      eq(grab(this, "door"), 1, "first grab")
      order[#order + 1] = "A holds"
      ref_a = cogetref()
      coroutine.yield("A waits")
      order[#order + 1] = "A releases"
      eq(release(this, "door"), 1, "release to a waiter")
      order[#order + 1] = "A done"
    end
    function waiter()
      local n = grab(this, "door")
      order[#order + 1] = "B got " .. n
      eq(release(this, "door"), 0, "last release")
    end
    eq(corun(this, holder), "A waits", "holder yields")
    eq(corun(this, waiter), 2, "waiter queues")
    local queue = get_lock_list(this).door
    eq(#queue, 2, "queue")
    coresume(this, ref_a)
    eq(table.concat(order, ","), "A holds,A releases,B got 1,A done", "order")
    eq(next(get_lock_list(this)), nil, "locks left")
    eq(next(get_thread_list()), nil, "threads left")
  )lua"),
            "");
}

// The numbers are queue lengths. Without B, A's entries make 1 and 2, and its releases leave 1 and
// 0. With B the queue is A, B, A, so the second grab returns 3; the first release leaves two
// entries and passes the lock to B, which sees 2. B's release leaves A's second entry, and A's
// last release gives 0.
TEST_F(LuaEntityTest, AHolderThatGrabsAgainKeepsItsPlace) {
  LuaEntity* entity = add("locker", 1);
  ASSERT_NE(entity, nullptr);
  // Whether another coroutine queued between the two grabs decides who
  // gets the lock at the first release.
  EXPECT_EQ(run(entity, R"lua(
    for _, between in ipairs({false, true}) do
      local order = {}
      corun(this, function()
        eq(grab(this, "l"), 1, "first grab")
        local ref = cogetref()
        if between then
          corun(this, function()
            local n = grab(this, "l")
            order[#order + 1] = "B got " .. n
            release(this, "l")
          end)
        end
        eq(grab(this, "l"), between and 3 or 2, "second grab")
        -- Released before the key is taken: the resumed waiter appends first.
        local first = release(this, "l")
        order[#order + 1] = "A first release " .. first
        local second = release(this, "l")
        order[#order + 1] = "A second release " .. second
      end)
      local want = between
          and "B got 2,A first release 2,A second release 0"
          or "A first release 1,A second release 0"
      eq(table.concat(order, ","), want, tostring(between))
      eq(next(get_lock_list(this)), nil, "locks left")
    end
  )lua"),
            "");
}

// An error in the holder has to free its lock, or the waiter would stay suspended for good. By the
// time the error arrives in fails(), the waiter has already run with 1 and released with 0. The
// level 0 in error() adds no position to the text, so "boom" must come through corun's counterpart
// coresume as it was raised.
TEST_F(LuaEntityTest, AFailedHolderPassesTheLockOn) {
  LuaEntity* entity = add("locker", 1);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(run(entity, R"lua(
    corun(this, function()
      grab(this, "f")
      ref = cogetref()
      coroutine.yield()
      error("boom", 0)
    end)
    corun(this, function()
      got = grab(this, "f")
      eq(release(this, "f"), 0, "waiter's release")
    end)
    fails(function() coresume(this, ref) end, "boom", "error raised unchanged")
    eq(got, 1, "waiter got the lock")
    eq(next(get_lock_list(this)), nil, "locks left")
    eq(next(get_thread_list()), nil, "threads left")
  )lua"),
            "");
}

// The waiter takes its reference before grab, because grab suspends it. coresume then passes 7
// into the suspended grab, which returns 7 in place of a queue length. The waiter ends without a
// release, yet its entry goes, so the queue shrinks from 2 to 1 and the holder's own release later
// returns 0.
TEST_F(LuaEntityTest, CoresumeOfAWaiterActsAsAGrant) {
  LuaEntity* entity = add("locker", 1);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(run(entity, R"lua(
    corun(this, function()
      grab(this, "g")
      ref_a = cogetref()
      coroutine.yield()
      eq(release(this, "g"), 0, "holder's release after the waiter left")
    end)
    corun(this, function()
      ref_b = cogetref()
      got = grab(this, "g")
    end)
    eq(#get_lock_list(this).g, 2, "queue")
    coresume(this, ref_b, 7)
    eq(got, 7, "grab result")
    eq(#get_lock_list(this).g, 1, "queue after the waiter ended")
    coresume(this, ref_a)
    eq(next(get_lock_list(this)), nil, "locks left")
  )lua"),
            "");
}

// A reference serves for one coresume: using it again gives "invalid coroutine reference". A
// coroutine that ended before its reference was used gives "can't resume a non-yielded thread"
// instead. The thread list ends with one entry, the coroutine that yielded 4 * 2 = 8 and is not
// resumed; those that finished or failed have left it.
TEST_F(LuaEntityTest, CoroutineCallsAndTheirErrors) {
  LuaEntity* entity = add("locker", 1);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(run(entity, R"lua(
    eq(select("#", cogetref()), 0, "cogetref in the main state")
    eq(select("#", release(this, "never")), 0, "release of a lock nobody took")
    local a, b, c = corun(this, function(x, y) return x + y, "done" end, 2, 3)
    eq(a, 5, "first result"); eq(b, "done", "second result"); eq(c, nil, "third result")
    eq(corun(this, function(x) coroutine.yield(x * 2) end, 4), 8, "yielded")
    fails(function() grab(this, "m") end, "Can't grab lua mutex from main lua thread", "grab")
    fails(function() corun(nil, print) end, "lua_corun: invalid 'self'", "corun")
    fails(function() coresume(nil, 1) end, "lua_coresume: invalid 'self'", "coresume")
    fails(function() get_lock_list(7) end, "lua_get_lock_list: invalid 'self'", "get_lock_list")
    fails(function() set_debug_mode() end, "lua_set_debug_mode: invalid 'self'", "set_debug_mode")
    fails(function() coresume(this, 999) end, "invalid coroutine reference", "unknown reference")
    corun(this, function() ref = cogetref(); coroutine.yield() end)
    coresume(this, ref)
    fails(function() coresume(this, ref) end, "invalid coroutine reference", "second coresume")
    corun(this, function() ref = cogetref() end)
    fails(function() coresume(this, ref) end, "can't resume a non-yielded thread", "finished")
    fails(function() corun(this, function() error("inner", 0) end) end, "inner", "failure")
    local left = 0
    for _ in pairs(get_thread_list()) do left = left + 1 end
    eq(left, 1, "only the yielded coroutine stays")
  )lua"),
            "");
}

// costatus() is keyed by the coroutine itself, while get_thread_list() uses userdata keys. The
// pattern for stack levels relies on the name "chunk" that run() gives to the code it loads. Each
// coroutine is stopped in a call made from a single function of the chunk, so exactly one level
// matches.
TEST_F(LuaEntityTest, CoroutineStatusAndListings) {
  LuaEntity* entity = add("locker", 1);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(run(entity, R"lua(
    corun(this, function()
      own_status = costatus()[coroutine.running()]
      grab(this, "k")
      finished = coroutine.running()
      coroutine.yield()
    end)
    corun(this, function() waiting = coroutine.running(); grab(this, "k") end)
    eq(own_status, "running", "inside")
    eq(costatus()[waiting], "yield", "waiting")
    local threads = get_thread_list()
    local count = 0
    for key, info in pairs(threads) do
      count = count + 1
      eq(type(key), "userdata", "key")
      eq(info.owner, "locker:1", "owner")
      local chunk_levels = 0
      for _, level in ipairs(info.stack) do
        if string.find(level, "^chunk %(%d+%)$") then chunk_levels = chunk_levels + 1 end
      end
      eq(chunk_levels, 1, "levels in the chunk")
    end
    eq(count, 2, "threads")
    local queue = get_lock_list(this).k
    eq(#queue, 2, "queue")
    eq(type(queue[1]), "table", "stack list")
    -- Resumed behind the entity's back, it ends but stays in "_threads".
    coroutine.resume(finished)
    eq(costatus()[finished], "dead", "finished")
  )lua"),
            "");
}

// Bad arguments are logged and the call returns no values at all, which select("#") tells apart
// from a returned nil. The calls are made in a coroutine because grab raises an error in the main
// state.
TEST_F(LuaEntityTest, BadLockArgumentsAreLogged) {
  LuaEntity* entity = add("locker", 1);
  ASSERT_NE(entity, nullptr);
  // Empties the record, so that the lines read below come from this chunk and not from the
  // creation of the entity.
  logger.take();
  EXPECT_EQ(run(entity, R"lua(
    corun(this, function()
      eq(select("#", grab(nil, "x")), 0, "grab without self")
      eq(select("#", grab(this, 3)), 0, "grab without name")
      eq(select("#", release(nil, "x")), 0, "release without self")
      eq(select("#", release(this, {})), 0, "release without name")
    end)
  )lua"),
            "");
  // The colour codes are part of the logged text, and contains() compares whole lines, so the
  // expected lines need them too.
  const std::string red = log_color_codes[Logger::LIGHT_RED];
  const std::string white = log_color_codes[Logger::WHITE];
  const std::vector<std::string> lines = logged(Logger::INFO);
  for (const std::string& want :
       {"lua_grab: " + white + "invalid 'self'", "lua_grab: " + white + "invalid lock name",
        "lua_release: " + white + "invalid 'self'",
        "lua_release: " + white + "invalid lock name"}) {
    EXPECT_TRUE(contains(lines, "LuaEntity: " + red + want)) << want;
  }
}

// Both entities share one Lua state, and the global keeper_object lets the visitor's chunk reach
// the keeper. The lock belongs to the keeper but is held by a coroutine of the visitor, so
// deleting the visitor has to clean up in another entity's queue.
TEST_F(LuaEntityTest, DeletingAnEntityReleasesItsCoroutinesLocks) {
  LuaEntity* keeper = add("keeper", 1);
  ASSERT_NE(keeper, nullptr);
  ASSERT_EQ(run(keeper, "keeper_object = this"), "");
  LuaEntity* visitor = add_sharing("visitor", 1, keeper);
  ASSERT_NE(visitor, nullptr);
  // The visitor's coroutine holds a lock of the keeper; the keeper's waits.
  ASSERT_EQ(run(visitor, R"lua(
    corun(this, function() grab(keeper_object, "shared"); coroutine.yield() end)
    corun(keeper_object, function() got = grab(keeper_object, "shared") end)
    eq(got, nil, "before")
  )lua"),
            "");
  // From here on the visitor pointer must not be used; the checks go through the keeper, whose
  // state is the same one.
  manager->kill_entity("visitor", 1);
  system->update();
  // The waiter was granted the lock with 1 and ended without releasing it, so the empty lists also
  // show that its own entry was removed.
  EXPECT_EQ(run(keeper, R"lua(
    eq(got, 1, "after")
    eq(next(get_lock_list(keeper_object)), nil, "locks left")
    eq(next(get_thread_list()), nil, "threads left")
  )lua"),
            "");
}

}  // namespace
