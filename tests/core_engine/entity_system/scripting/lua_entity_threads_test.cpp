/*
 * Checks that a Lua handler can hand its message to an entity running on another thread. The test
 * thread runs the handler, which gives the message away and waits until the other thread has
 * handled and freed it; the script's reference must then be refused. Atomic flags carry the
 * progress between the threads.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/entity_system/threaded_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"

namespace {

// Handles "handed" on its own thread.
class Catcher : public ThreadedEntity {
 public:
  // Stops the thread before the members it writes to are destroyed.
  ~Catcher() override { stop_and_flush(); }

  void register_message_handlers() override {
    ThreadedEntity::register_message_handlers();
    add_message_handler("handed", &Catcher::take);
  }

  // handled is set last, so a thread that sees it true also sees value and thread complete.
  void take(Message* msg) {
    value = msg->get_double_var("n");
    thread = std::this_thread::get_id();
    handled = true;
  }

  void thread_iteration() override {
    // The batch that held the message is freed before the iteration.
    if (handled.load()) freed = true;
    ThreadedEntity::thread_iteration();
  }

  // Written on the entity's thread before `handled`.
  double value = 0;
  std::thread::id thread;
  std::atomic<bool> handled{false};
  std::atomic<bool> freed{false};
};

Catcher* catcher = nullptr;

// Lua: waits until the catcher's thread has handled and freed the message.
int wait_freed(lua_State* L) {
  // The deadline turns a lost message into a Lua error instead of an endless wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!catcher->freed.load()) {
    if (std::chrono::steady_clock::now() > deadline) return luaL_error(L, "never handled");
    std::this_thread::yield();
  }
  return 0;
}

class LuaEntityThreads : public LuaEntityTest {};

TEST_F(LuaEntityThreads, AMessageHandedToAThreadedEntityLeavesTheHandler) {
  auto owned = std::make_unique<Catcher>();
  catcher = owned.get();
  // Name and handlers are set before the thread starts, so it never runs half set up.
  catcher->set_info("catcher", 0);
  catcher->register_message_handlers();
  catcher->start_thread();

  LuaEntity* relay = add("relay", 1);
  ASSERT_NE(relay, nullptr);
  lua_State* L = relay->get_main_state();
  tolua_pushusertype(L, catcher, "Entity");
  lua_setglobal(L, "catcher");
  lua_register(L, "wait_freed", wait_freed);
  // Both a read and a write are tried after the message is freed; each must fail on the box
  // without touching the message.
  ASSERT_EQ(run(relay, R"lua(
    message_handlers.pass_on = function(self, msg)
      msg:set_type("handed")
      eq(catcher:input_message(msg), true, "taken")
      wait_freed()
      fails(function() return msg:get_type() end, "invalid 'self' in function 'get_type'")
      fails(function() msg:set_double_var("n", 8) end,
            "invalid 'self' in function 'set_double_var'")
      checked = true
    end
  )lua"),
            "");
  logger.take();

  auto* msg = new Message;
  msg->set_type("pass_on");
  msg->set_sender("tester", 3);
  msg->set_double_var("n", 7);
  msg->life = 1;
  // The catcher's inbox took it over from the dispatch.
  EXPECT_TRUE(relay->input_message(msg));
  EXPECT_EQ(run(relay, "eq(checked, true); catcher = nil"), "");
  for (const auto& call : logger.take()) EXPECT_LT(call.level, Logger::WARNING) << call.message;

  // value and thread are plain members, so they are read after the thread has stopped.
  catcher->stop_and_flush();
  EXPECT_TRUE(catcher->handled.load());
  EXPECT_EQ(catcher->value, 7);
  EXPECT_NE(catcher->thread, std::this_thread::get_id());
  owned.reset();
  catcher = nullptr;
}

}  // namespace
