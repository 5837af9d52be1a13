/*
 * Provides an object that records each action it sends, and a fixture that wires one such object
 * to an action handler and to Lua. SetUp registers the type, creates the actor, gives the handler
 * the actor's Lua state and installs the callbacks, in that order, since each step needs the one
 * before. A sent action is first copied to the list, then shown to the optional hook, then passed
 * to the base class, so tests see what was sent even when the action's function changes the
 * object.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/core/action_handler/action_instance.h"
#include "tests/game_engine/objects/actionable/actionable_object_fixture.h"

// One call of the action-sending operation as the object made it.
struct SentAction {
  std::string action;
  // "" for the emitting call.
  std::string function;
  EntityInfo sender;
  DynamicDataStruct record;
};

// An object whose sending operation writes each call down before it runs
// the action's Lua function as the object's own does.
class SendingObject : public RecordingObject {
 public:
  bool send_action(Message* msg, ActionInstance* entry, const char* function_name,
                   int32_t flag) override {
    SentAction sent;
    // The definition's name comes first; without an instance or a definition the name is read from
    // the message itself.
    sent.action = entry && entry->action ? entry->action->name : msg->get_str_var(-1000);
    sent.function = function_name ? function_name : "";
    sent.sender = msg->get_sender();
    sent.record = *msg;
    // Detaches the copy, so later changes to the message by the hook or the Lua function do not
    // show in the record.
    sent.record.unshare();
    sends.push_back(std::move(sent));
    // Runs before the action's function, which lets a test step in between recording and running.
    if (on_send) on_send(msg, entry);
    return ActionableObject::send_action(msg, entry, function_name, flag);
  }
  std::vector<SentAction> take_sends() { return std::exchange(sends, {}); }

  std::vector<SentAction> sends;
  std::function<void(Message*, ActionInstance*)> on_send;
};

// A sending object, its handler sharing the object's Lua state, and Lua
// globals that call back into the object: remove_action (name),
// stop_constant_action (name), do_constant_action (name, interval,
// duration).
class ActionTest : public ActionableObjectTest {
 protected:
  void SetUp() override {
    ActionableObjectTest::SetUp();
    manager->register_entity_type("sending_object",
                                  [] { return std::make_unique<SendingObject>(); });
    actor = make_sender("actor", 0);
    ASSERT_NE(actor, nullptr);
    handler.set_lua_state(actor->get_main_state());
    actor->set_action_handler(&handler);
    install_callbacks(actor);
  }
  void TearDown() override {
    // The state belongs to the actor, so the handler lets go of it before the base fixture tears
    // down.
    handler.set_lua_state(nullptr);
    ActionableObjectTest::TearDown();
  }

  // Returns null when the entity is missing or of another type, so callers must check the result.
  // The helpers are loaded into each new object's own state.
  SendingObject* make_sender(const char* name, int32_t instance) {
    const int32_t made = manager->initialize_entity(name, instance, "sending_object", nullptr);
    system->update();
    auto* sender = dynamic_cast<SendingObject*>(manager->get_entity(name, made));
    if (sender) {
      EXPECT_EQ(run(sender, kLuaTestHelpers), "");
    }
    return sender;
  }

  static ActionableObject* self_of(lua_State* L) {
    return static_cast<ActionableObject*>(lua_touserdata(L, lua_upvalueindex(1)));
  }
  static void install_callbacks(ActionableObject* target) {
    lua_State* L = target->get_main_state();
    // The Lua functions capture nothing, as a C function pointer requires; the target travels as
    // the closure's upvalue, where self_of finds it. Lua does not keep it alive, so the object
    // must outlive calls to these globals.
    const auto add = [&](const char* name, lua_CFunction function) {
      lua_pushlightuserdata(L, target);
      lua_pushcclosure(L, function, 1);
      lua_setglobal(L, name);
    };
    add("remove_action", [](lua_State* L) {
      self_of(L)->remove_action(luaL_checkstring(L, 1));
      return 0;
    });
    add("stop_constant_action", [](lua_State* L) {
      self_of(L)->stop_constant_action(luaL_checkstring(L, 1));
      return 0;
    });
    add("do_constant_action", [](lua_State* L) {
      self_of(L)->do_constant_action(luaL_checkstring(L, 1), nullptr,
                                     static_cast<int32_t>(luaL_checkinteger(L, 2)),
                                     static_cast<int32_t>(luaL_checkinteger(L, 3)));
      return 0;
    });
  }

  // One tick of the action timer.
  void tick() { advance(ActionableObject::kActionTickMilliseconds, 1); }
  std::string run_actor(const std::string& chunk) { return run(actor, chunk); }
  std::string eval_actor(const std::string& expression) {
    return eval_lua_expression(actor->get_main_state(), expression);
  }

  SendingObject* actor = nullptr;
};
