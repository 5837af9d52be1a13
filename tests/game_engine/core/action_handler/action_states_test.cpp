/*
 * Covers two parts of the action handler: the table of state descriptions, looked up by id, and
 * the action instances it creates and destroys, with the triggers they carry. The state tests
 * compare each lookup with the messages it logs, since an empty slot and an id outside the table
 * both give null and differ only in the warning. The instance test checks starting values first,
 * then fills one instance, copies it and changes the copy.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/action_instance.h"
#include "game_engine/core/action_handler/trigger_data.h"
#include "tests/game_engine/core/action_handler/action_handler_fixture.h"

namespace {

// The table has 31 slots, ids 0 to 30. Ids 0 and 2 lie inside it but are empty, so they warn; 31
// and -1 lie outside and give null silently.
TEST_F(ActionHandlerTest, TheStateTableAnswersByIdAndWarnsOnlyForEmptySlots) {
  EXPECT_EQ(handler.get_state_table_size(), 31u);
  struct Case {
    int32_t id;
    const char* name;  // null: no description
    int32_t category, priority;
    bool broadcast;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {1, "dead", 1, 85, true, {}},
      {3, "starting_game", -1, 100, true, {}},
      {7, "commercing", 2, 5, true, {}},
      {12, "doing_flag_capture", -1, 5, false, {}},
      {17, "weight_limit", 4, 50, false, {}},
      {30, "combat", -1, 5, false, {}},
      {0, nullptr, 0, 0, false, {"ActionHandler: Invalid state in get_state_data: 0\n"}},
      {2, nullptr, 0, 0, false, {"ActionHandler: Invalid state in get_state_data: 2\n"}},
      {31, nullptr, 0, 0, false, {}},
      {-1, nullptr, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const StateData* state = handler.get_state_data(c.id);
    // The exact comparison relies on logged() handing out messages once: the warning for id 0 must
    // not turn up again when id 2 is checked.
    EXPECT_EQ(logged(Logger::WARNING), c.warnings);
    if (!c.name) {
      EXPECT_EQ(state, nullptr);
      continue;
    }
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->name, c.name);
    EXPECT_EQ(state->category, c.category);
    EXPECT_EQ(state->priority, c.priority);
    EXPECT_EQ(state->broadcast, c.broadcast);
  }
  int described = 0;
  // Slots 0 and 2 are the empty ones, which leaves 31 - 2 = 29. The sweep warns about both again,
  // so the log is emptied afterwards.
  for (int32_t id = 0; id < 31; ++id) described += handler.get_state_data(id) != nullptr;
  logger.take();
  EXPECT_EQ(described, 29);
}

TEST_F(ActionHandlerTest, SettingAStateGrowsTheTableOrOverwritesInPlace) {
  // Id 40 needs 41 slots. The new slots 31 to 39 stay empty, so 35, which was outside the table
  // before, now lies inside it and warns.
  handler.set_state_data(40, "flying", 3, 60, false);
  EXPECT_EQ(handler.get_state_table_size(), 41u);
  const StateData* flying = handler.get_state_data(40);
  ASSERT_NE(flying, nullptr);
  EXPECT_EQ(flying->name, "flying");
  EXPECT_EQ(handler.get_state_data(35), nullptr);
  EXPECT_EQ(logged(Logger::WARNING),
            std::vector<std::string>{"ActionHandler: Invalid state in get_state_data: 35\n"});

  // Fetched after the table has grown. The second set_state_data must write into this same object,
  // so that a pointer a caller already holds sees the new values.
  StateData* dead = handler.get_state_data(1);
  handler.set_state_data(1, "gone", 2, 10, false);
  EXPECT_EQ(handler.get_state_data(1), dead);
  EXPECT_EQ(dead->name, "gone");
  EXPECT_EQ(dead->category, 2);
  EXPECT_EQ(dead->priority, 10);
  EXPECT_FALSE(dead->broadcast);

  // A negative id is refused with a message at INFO level, and the table keeps its 41 slots.
  handler.set_state_data(-3, "negative", 1, 1, true);
  EXPECT_EQ(logged(Logger::INFO),
            std::vector<std::string>{"ActionHandler: set_state_data: invalid state"});
  EXPECT_EQ(handler.get_state_table_size(), 41u);
}

// Two triggers built here differ just in name and value, which is how the copy test tells them
// apart.
TriggerData trigger(const char* name, int32_t value) {
  TriggerData t;
  t.action = "walk";
  t.action_function_name = "on_step";
  t.action_function_type = 2;
  t.name = name;
  t.data_dds.set_int_var("value", value);
  return t;
}

TEST_F(ActionHandlerTest, InstancesStartNeutralAndCopyTheirTriggersOneByOne) {
  const TriggerData fresh;
  EXPECT_EQ(fresh.action, "");
  EXPECT_EQ(fresh.action_function_name, "");
  EXPECT_EQ(fresh.action_function_type, 0);
  EXPECT_EQ(fresh.name, "");
  EXPECT_TRUE(fresh.data_dds.empty());

  handler.add_action("walk", "", 0, 0, -1, 0);
  const ActionInstance plain;
  // The instance goes back through the handler that made it, not through delete. The deleter
  // captures the fixture, which is still alive when the test body ends.
  std::unique_ptr<ActionInstance, std::function<void(ActionInstance*)>> unknown(
      handler.create_action_instance("unknown"),
      [this](ActionInstance* i) { handler.destroy_action_instance(i); });
  std::unique_ptr<ActionInstance, std::function<void(ActionInstance*)>> known(
      handler.create_action_instance("walk"),
      [this](ActionInstance* i) { handler.destroy_action_instance(i); });
  // An unknown name still yields an instance, one without an action. The const_cast gives both
  // list elements one type, which the braced list needs. The field count is left out because it
  // differs: 0 when constructed directly, 1 when made by the handler.
  for (const ActionInstance* instance :
       {&plain, const_cast<const ActionInstance*>(unknown.get())}) {
    EXPECT_EQ(instance->action, nullptr);
    EXPECT_EQ(instance->number, -1);
    EXPECT_EQ(instance->values[0], 0u);
    EXPECT_EQ(instance->values[1], 0u);
    EXPECT_EQ(instance->flags, 0);
    EXPECT_EQ(instance->countdown, 0);
    EXPECT_EQ(instance->runs_left, 0);
    EXPECT_EQ(instance->repetitions, 0);
    EXPECT_EQ(instance->period, 0);
    EXPECT_FALSE(instance->has_triggers());
    EXPECT_TRUE(instance->data.empty());
  }
  EXPECT_EQ(plain.count, 0);
  EXPECT_EQ(unknown->count, 1);
  EXPECT_EQ(known->action, handler.get_action("walk"));
  EXPECT_EQ(known->number, -1);
  // Null is an accepted argument.
  handler.destroy_action_instance(nullptr);

  known->triggers = {trigger("first", 1), trigger("second", 2)};
  known->values[1] = 99;
  known->data.set_int_var("x", 5);
  ActionInstance copy(*known);
  ASSERT_EQ(copy.get_triggers().size(), 2u);
  EXPECT_TRUE(copy.has_triggers());
  EXPECT_EQ(copy.get_triggers(), known->get_triggers());
  EXPECT_EQ(copy.action, known->action);
  EXPECT_EQ(copy.values[1], 99u);
  EXPECT_EQ(copy.data.get_int_var("x"), 5);

  // Changing the copy leaves the original as it was.
  copy.triggers[0].name = "changed";
  // Data nested in a trigger must be separate too: 20 goes into the copy while the original keeps
  // 2.
  copy.triggers[1].data_dds.set_int_var("value", 20);
  copy.triggers.pop_back();
  EXPECT_EQ(known->triggers.size(), 2u);
  EXPECT_EQ(known->triggers[0].name, "first");
  EXPECT_EQ(known->triggers[1].data_dds.get_int_var("value"), 2);
}

}  // namespace
