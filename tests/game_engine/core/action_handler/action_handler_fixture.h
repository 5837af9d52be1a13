#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_logger.h"

// A handler with a recording of its signals and of the log, as
// "added:name", "removed:name" and "module: message" lines.
class ActionHandlerTest : public ::testing::Test {
 protected:
  ActionHandlerTest() {
    handler.action_added.connect([this](std::string name) { signals.push_back("added:" + name); });
    handler.action_removed.connect(
        [this](std::string name) { signals.push_back("removed:" + name); });
  }

  std::vector<std::string> take_signals() { return std::exchange(signals, {}); }
  // Log lines at `level` since the last call; other levels are dropped.
  std::vector<std::string> logged(int level) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.level == level) out.push_back(call.module + ": " + call.message);
    }
    return out;
  }
  static bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  RecordingLogger logger;
  std::vector<std::string> signals;
  ActionHandler handler;
};

// The same with a running entity system, whose Lua entities act, and the
// game's Lua state given to the handler.
class ActionFunctionTest : public ActionHandlerTest {
 protected:
  void SetUp() override {
    start_messages = Message::get_message_count();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("lua", [] { return std::make_unique<LuaEntity>(); });
    actor = add("actor");
    ASSERT_NE(actor, nullptr);
    handler.set_lua_state(actor->get_main_state());
  }
  void TearDown() override {
    handler.set_lua_state(nullptr);
    system.reset();
    EXPECT_EQ(Message::get_message_count(), start_messages);
  }

  // A Lua entity with a state of its own and the test helpers.
  LuaEntity* add(const char* name) {
    const int32_t made = manager->initialize_entity(name, 0, "lua", nullptr);
    system->update();
    auto* entity = dynamic_cast<LuaEntity*>(manager->get_entity(name, made));
    if (entity) {
      EXPECT_EQ(run(entity, kLuaTestHelpers), "");
    }
    return entity;
  }
  // Runs a chunk in the entity's main state; "" or the error.
  static std::string run(LuaEntity* entity, const std::string& chunk) {
    return run_lua_chunk(entity->get_main_state(), chunk);
  }

  // Runs the chunk in the actor's state, then gives the action's function.
  LuaFunctionWrapper* define(const char* action, const char* function, const std::string& chunk) {
    EXPECT_EQ(run(actor, chunk), "");
    return handler.get_action_function(action, function);
  }
  // A message of the actor's with the integer "x".
  Message* message_with_x(int32_t x) {
    Message* msg = actor->new_msg();
    msg->set_int_var("x", x);
    return msg;
  }

  ManualClock clock;
  CentralTimer timer;
  int32_t start_messages = 0;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  LuaEntity* actor = nullptr;
};
