/*
 * Tests how an action's Lua functions are looked up, cached and called, as plain calls or, with
 * kThreadedFlag, as coroutines. The fixture gives the actor's Lua state to the handler; a test
 * adds an action, defines a function in that state, fetches its wrapper with get_action_function()
 * and passes it to call_action_function(). Results come back through Lua globals, checked by
 * chunks for which run() returns an empty string on success. Messages made here must be freed
 * before the end, as TearDown() compares the live count with the one at the start.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "tests/game_engine/core/action_handler/action_handler_fixture.h"

namespace {

TEST_F(ActionFunctionTest, OnlyFunctionsAreCachedAndTheCacheKeepsTheirBodies) {
  handler.add_action("walk", "", 0, 0, -1, 0);
  handler.add_action("cast", "", 0, 0, -1, 0, ActionInfo::kThreadedFlag);
  // The name exists but holds a table, so the lookup gives null. Nothing is cached for it, and the
  // same name can be found later, once it holds a function.
  ASSERT_EQ(run(actor, "step = {}"), "");
  EXPECT_EQ(handler.get_action_function("walk", "step"), nullptr);
  EXPECT_TRUE(handler.get_action("walk")->function_cache.empty());
  EXPECT_EQ(handler.get_action_function("walk", "undefined"), nullptr);
  EXPECT_EQ(handler.get_action_function("fly", "step"), nullptr);

  ASSERT_EQ(run(actor, "function step(self, msg) body = 'first' end"), "");
  LuaFunctionWrapper* walk_step = handler.get_action_function("walk", "step");
  ASSERT_NE(walk_step, nullptr);
  EXPECT_EQ(walk_step->flags, 0);
  // The same pointer again shows that the second lookup was answered from the cache.
  EXPECT_EQ(handler.get_action_function("walk", "step"), walk_step);
  LuaFunctionWrapper* cast_step = handler.get_action_function("cast", "step");
  ASSERT_NE(cast_step, nullptr);
  // The cache belongs to the action, so one Lua function gets a separate wrapper for each action,
  // carrying that action's flags.
  EXPECT_NE(cast_step, walk_step);
  EXPECT_EQ(cast_step->flags, ActionInfo::kThreadedFlag);

  // A new body is picked up once the cache is cleared.
  ASSERT_EQ(run(actor, "function step(self, msg) body = 'second' end"), "");
  // The global now names the second body, but the wrapper still refers to the function it was made
  // from.
  handler.call_action_function(walk_step, actor, nullptr);
  EXPECT_EQ(run(actor, "eq(body, 'first', 'cached body')"), "");
  handler.clear_action_function_cache();
  EXPECT_TRUE(handler.get_action("walk")->function_cache.empty());
  EXPECT_TRUE(handler.get_action("cast")->function_cache.empty());
  // The wrapper is fetched anew after the clearing instead of using walk_step again.
  handler.call_action_function(handler.get_action_function("walk", "step"), actor, nullptr);
  EXPECT_EQ(run(actor, "eq(body, 'second', 'new body')"), "");

  // Without a Lua state there is nothing to find; setting one drops the
  // functions of the last.
  handler.set_lua_state(nullptr);
  EXPECT_EQ(handler.get_action_function("walk", "step"), nullptr);
  EXPECT_TRUE(handler.get_action("walk")->function_cache.empty());
}

TEST_F(ActionFunctionTest, APlainCallLendsTheMessageUntilTheCallerFreesIt) {
  handler.add_action("walk", "", 0, 0, -1, 0);
  LuaFunctionWrapper* step = define("walk", "step", R"lua(
    function step(self, msg)
      same_self = rawequal(self, this)
      kept = msg
      x = msg:get_int_var("x")
      in_coroutine = coroutine.running() ~= nil
    end
  )lua");
  ASSERT_NE(step, nullptr);
  Message* msg = message_with_x(7);
  handler.call_action_function(step, actor, msg);
  // The function stored its message in the global kept, so Lua still refers to it after the call
  // has returned.
  EXPECT_EQ(run(actor, R"lua(
    eq(same_self, true, "self")
    eq(x, 7, "x")
    eq(tolua.type(kept), "Message", "type")
    eq(in_coroutine, false, "state")
  )lua"),
            "");
  EXPECT_EQ(run(actor, "eq(kept:get_int_var('x'), 7, 'kept before')"), "");
  // The caller still owns the message after a plain call. Once it is deleted, the value kept in
  // Lua is refused with an error when used.
  actor->delete_msg(msg);
  EXPECT_EQ(
      run(actor,
          R"lua(fails(function() kept:get_int_var("x") end, "invalid 'self' in function 'get_int_var'"))lua"),
      "");

  // Inside a coroutine of the object the function runs on that coroutine.
  lua_State* L = actor->get_main_state();
  // The new thread stays on the main stack until the lua_pop() below, which keeps the collector
  // from taking it while it is in use.
  lua_State* coroutine = lua_newthread(L);
  Message* second = actor->new_msg();
  actor->push_running_thread(coroutine);
  handler.call_action_function(step, actor, second);
  actor->pop_running_thread();
  lua_pop(L, 1);
  actor->delete_msg(second);
  // The step sets this from coroutine.running(), which gave nil in the plain call above, so true
  // shows that the pushed thread was used.
  EXPECT_EQ(run(actor, "eq(in_coroutine, true, 'state')"), "");
  EXPECT_TRUE(logged(Logger::INFO).empty());
}

TEST_F(ActionFunctionTest, FailuresAreLoggedAndTheObjectCarriesOn) {
  handler.add_action("walk", "", 0, 0, -1, 0);
  handler.add_action("cast", "", 0, 0, -1, 0, ActionInfo::kThreadedFlag);
  // Level 0 keeps Lua from putting a source position before the text, so the log lines can be
  // matched exactly.
  ASSERT_EQ(run(actor, "function fail(self, msg) error('boom', 0) end"), "");
  Message* msg = actor->new_msg();
  lua_State* L = actor->get_main_state();
  // Compared after both failing calls: an equal height shows that neither an error value nor a
  // coroutine was left on the stack.
  const int top = lua_gettop(L);

  handler.call_action_function(handler.get_action_function("walk", "fail"), actor, msg);
  EXPECT_TRUE(contains(logged(Logger::INFO), "LuaHelpers: Action function failed: boom"));
  // The threaded call reports its error under another module name than the plain one, and its
  // coroutine must not stay registered afterwards.
  handler.call_action_function(handler.get_action_function("cast", "fail"), actor, msg);
  EXPECT_TRUE(contains(logged(Logger::INFO), "ActionHandler: boom"));
  EXPECT_TRUE(actor->get_active_threads()->empty());
  EXPECT_EQ(lua_gettop(L), top);

  // A function of another Lua state is refused: its reference means
  // nothing there.
  LuaEntity* stranger = add("stranger");
  ASSERT_NE(stranger, nullptr);
  ASSERT_EQ(run(actor, "function mark(self, msg) marked = true end"), "");
  handler.call_action_function(handler.get_action_function("walk", "mark"), stranger, msg);
  EXPECT_EQ(logged(Logger::WARNING),
            std::vector<std::string>{"ActionHandler: Action function of another Lua state"});
  // Looks in the actor's state, where mark was defined, to show that the refused call did not run
  // it there instead.
  EXPECT_EQ(run(actor, "eq(marked, nil, 'marked')"), "");
  // A null function and a null object are both ignored; marked staying nil shows that nothing ran.
  handler.call_action_function(nullptr, actor, msg);
  handler.call_action_function(handler.get_action_function("walk", "mark"), nullptr, msg);
  EXPECT_EQ(run(actor, "eq(marked, nil, 'marked')"), "");
  actor->delete_msg(msg);
}

TEST_F(ActionFunctionTest, AThreadedFunctionGoesOnWithItsOwnCopyOfTheMessage) {
  handler.add_action("cast", "", 0, 0, -1, 0, ActionInfo::kThreadedFlag);
  LuaFunctionWrapper* channel = define("cast", "channel", R"lua(
    function channel(self, msg)
      same_self = rawequal(self, this)
      first = msg:get_int_var("x")
      kept = msg
      coroutine.yield()
      second = msg:get_int_var("x")
      done = true
    end
  )lua");
  ASSERT_NE(channel, nullptr);
  Message* msg = message_with_x(7);
  // Runs the function up to its yield: first is already 7, while second and done wait for the
  // resume.
  handler.call_action_function(channel, actor, msg);
  // The caller lets go of its message at once.
  actor->delete_msg(msg);
  EXPECT_EQ(run(actor, "eq(same_self, true, 'self') eq(first, 7, 'first') eq(done, nil, 'done')"),
            "");

  // Registered with the object until it ends.
  ASSERT_EQ(actor->get_active_threads()->size(), 1u);
  // Taken while the coroutine is registered, since its entry is gone once it has ended.
  lua_State* coroutine = actor->get_active_threads()->begin()->first;
  EXPECT_TRUE(actor->owns_thread(coroutine));
  EXPECT_EQ(actor->resume_thread(coroutine, 0), 0);
  // The caller's message was deleted before the resume, so reading 7 here shows that the coroutine
  // has its own copy.
  EXPECT_EQ(run(actor, "eq(second, 7, 'second') eq(done, true, 'done')"), "");
  EXPECT_FALSE(actor->owns_thread(coroutine));
  EXPECT_TRUE(actor->get_active_threads()->empty());

  // Lua owns the copy: the collector frees it once nothing holds it.
  const int32_t live = Message::get_message_count();
  ASSERT_EQ(run(actor, "kept = nil"), "");
  lua_gc(actor->get_main_state(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(Message::get_message_count(), live - 1);
}

}  // namespace
