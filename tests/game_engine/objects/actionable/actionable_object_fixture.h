#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/objects/actionable/actionable_object.h"
#include "game_engine/objects/definitions/object_definitions.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_logger.h"

// An object that writes down what it is told: "enter_idle", "leave_idle"
// and "changed <state> <value>".
class RecordingObject : public ActionableObject {
 public:
  int32_t get_object_type() const override { return DYNAMIC_OBJECT_CLIENT; }
  std::vector<std::string> take_events() { return std::exchange(events, {}); }

  std::vector<std::string> events;

 protected:
  void enter_idle() override { events.push_back("enter_idle"); }
  void leave_idle() override { events.push_back("leave_idle"); }
  void on_state_changed(int32_t state, double value) override {
    char text[64];
    std::snprintf(text, sizeof text, "changed %d %g", state, value);
    events.emplace_back(text);
  }
};

// Objects made by a running entity system, each with a Lua state of its own
// holding the test helpers, on a manual clock.
class ActionableObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages = Message::get_message_count();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("recording_object",
                                  [] { return std::make_unique<RecordingObject>(); });
    object = add("object");
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    system.reset();
    EXPECT_EQ(Message::get_message_count(), start_messages);
  }

  RecordingObject* add(const char* name) {
    const int32_t made = manager->initialize_entity(name, 0, "recording_object", nullptr);
    system->update();
    auto* made_object = dynamic_cast<RecordingObject*>(manager->get_entity(name, made));
    if (made_object) {
      EXPECT_EQ(run(made_object, kLuaTestHelpers), "");
    }
    return made_object;
  }
  // Runs a chunk in the object's main state; "" or the error.
  static std::string run(ActionableObject* target, const std::string& chunk) {
    return run_lua_chunk(target->get_main_state(), chunk);
  }
  std::string run(const std::string& chunk) { return run(object, chunk); }
  // What tostring of a Lua expression gives in the object's main state.
  std::string eval(const std::string& expression) {
    return eval_lua_expression(object->get_main_state(), expression);
  }
  // "module: message" lines logged at `level` since the last call.
  std::vector<std::string> logged(int level) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.level == level) out.push_back(call.module + ": " + call.message);
    }
    return out;
  }
  // Moves the clock by `milliseconds`, one timer update per millisecond
  // step of `step`.
  void advance(int64_t milliseconds, int64_t step = 1000) {
    for (int64_t done = 0; done < milliseconds; done += step) {
      clock.advance_milliseconds(std::min(step, milliseconds - done));
      timer.update();
    }
  }

  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  ActionHandler handler;
  int32_t start_messages = 0;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  RecordingObject* object = nullptr;
};
