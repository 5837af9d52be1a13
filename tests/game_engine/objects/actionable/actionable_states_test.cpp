/*
 * Exercises how an actionable object changes, reads and records its states through an action
 * handler and a Lua script. The fixture describes three states to the handler and installs script
 * functions that log their calls, so a test can drive set_state from C++ and then compare the
 * script calls, the emitted events, the stored values and the priorities. The calls and the events
 * are emptied on reading, which lets a step see its own effects alone. State on the object itself
 * carries over from step to step, so the order of the steps within a test matters.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/game_engine/objects/actionable/actionable_object_fixture.h"

namespace {

// Two states of one category and one of its own, with script functions
// that record their calls as "<function> <value> <self is this> <nargs>".
class ActionableStatesTest : public ActionableObjectTest {
 protected:
  static constexpr int32_t kWalk = 40, kRun = 41, kGlow = 42, kCategory = 7;

  // The base SetUp runs first because object, handler and run() are used right after it. The
  // description's fourth value is the priority the tests read back (20, 30, 60) and the last one
  // says whether the state is broadcast.
  void SetUp() override {
    ActionableObjectTest::SetUp();
    handler.set_state_data(kWalk, "walk", kCategory, 20, true);
    handler.set_state_data(kRun, "run", kCategory, 30, false);
    handler.set_state_data(kGlow, "glow", STATE_CATEGORY_NONE, 60, true);
    object->set_action_handler(&handler);
    // The recorder takes its arguments as varargs so that select("#") counts what was really
    // passed, including a trailing nil. The %g format drops needless zeros: 1.5 gives "1.5" and 2
    // gives "2". An empty result from run() means the chunk raised no error.
    ASSERT_EQ(run(R"lua(
      calls = {}
      local function recorder(name)
        return function(...)
          local self, value = ...
          calls[#calls + 1] = string.format("%s %g %s %d", name, value,
                                            tostring(rawequal(self, this)), select("#", ...))
        end
      end
      state_walk, state_walk_off = recorder("walk"), recorder("walk_off")
      state_run, state_run_off = recorder("run"), recorder("run_off")
      state_glow, state_glow_off = recorder("glow"), recorder("glow_off")
      function take_calls()
        local text = table.concat(calls, ", ")
        calls = {}
        return text
      end
    )lua"),
              "");
  }
  // Reading empties the log, so a second call with no state change in between gives "".
  std::string take_calls() { return eval("take_calls()"); }
};

TEST_F(ActionableStatesTest, StatesReplaceWithinTheirCategoryAndKeepTheirOwnValuesOutsideIt) {
  struct Step {
    int32_t state;
    double value;
    const char* calls;
    std::vector<std::string> events;
    // After the step.
    bool walk, run;
    // A value belongs to the category, not to the state: walk and run report the same number in
    // every row. Once walk is set to 1.5, run reads 1.5 too although it is not the current state.
    double walk_value, run_value, glow_value;
    int32_t category_priority, global_priority;
  };
  // The rows run in order on one object, so each expectation includes what earlier rows left
  // behind. When the category changes state, the old state's _off function gets the old value
  // before the new function gets the new one: "walk_off 1.5" and then "run 2".
  const Step steps[] = {
      {kWalk, 1.5, "walk 1.5 true 2", {"changed 40 1.5"}, true, false, 1.5, 1.5, 0, 20, 0},
      // The current state again: nothing, whatever the value.
      {kWalk, 9, "", {}, true, false, 1.5, 1.5, 0, 20, 0},
      {kRun, 2, "walk_off 1.5 true 2, run 2 true 2", {"changed 41 2"}, false, true, 2, 2, 0, 30, 0},
      // A state of its own starts at 0: setting 0 changes nothing.
      {kGlow, 0, "", {}, false, true, 2, 2, 0, 30, 0},
      {kGlow, 3, "glow 3 true 2", {"changed 42 3"}, false, true, 2, 2, 3, 30, 60},
      {kGlow, 3, "", {}, false, true, 2, 2, 3, 30, 60},
      {kWalk,
       -1,
       "run_off 2 true 2, walk -1 true 2",
       {"changed 40 -1"},
       true,
       false,
       -1,
       -1,
       3,
       20,
       60},
      // Outside the handler's table, and inside it without a description.
      {99, 5, "", {}, true, false, -1, -1, 3, 20, 60},
      {2, 5, "", {}, true, false, -1, -1, 3, 20, 60},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.state << " = " << step.value);
    object->set_state(step.state, step.value);
    EXPECT_EQ(take_calls(), step.calls);
    EXPECT_EQ(object->take_events(), step.events);
    EXPECT_EQ(object->is_state(kWalk), step.walk);
    EXPECT_EQ(object->is_state(kRun), step.run);
    // True in every row, even before glow is first set: a state outside the categories has no
    // rival that could replace it, so being known to the handler is enough.
    EXPECT_TRUE(object->is_state(kGlow));
    EXPECT_EQ(object->get_state(kWalk), step.walk_value);
    EXPECT_EQ(object->get_state(kRun), step.run_value);
    EXPECT_EQ(object->get_state(kGlow), step.glow_value);
    EXPECT_EQ(object->get_category_priority(kCategory), step.category_priority);
    EXPECT_EQ(object->get_category_priority(STATE_CATEGORY_NONE), step.global_priority);
    EXPECT_EQ(object->get_global_state_priority(), step.global_priority);
  }
  // The one warning comes from the row that sets state 2. Setting 99 is refused without a message,
  // so a warning for it would fail here.
  EXPECT_EQ(logged(Logger::WARNING),
            std::vector<std::string>{"ActionHandler: Invalid state in get_state_data: 2\n"});
  EXPECT_FALSE(object->is_state(99));
  EXPECT_EQ(object->get_state(99), 0);
  EXPECT_EQ(object->get_category_priority(3), 0);

  // The global priority only rises; a category's priority is its current
  // state's until set.
  object->set_global_state_priority(80);
  // The change applies glow's priority of 60 once more, and the higher 80 must survive it.
  object->set_state(kGlow, 4);
  EXPECT_EQ(object->get_category_priority(STATE_CATEGORY_NONE), 80);
  object->set_state_category_priority(kCategory, 11);
  EXPECT_EQ(object->get_state_category_priority(kCategory), 11);
  EXPECT_EQ(object->get_category_priority(kCategory), 11);
  // The value 0 does not make this a no-op, because run replaces walk as the current state. The
  // category's priority goes from the 11 set by hand to run's own 30.
  object->set_state(kRun, 0);
  EXPECT_EQ(object->get_state_category_priority(kCategory), 30);
  // A category with a priority but no state yet.
  object->set_state_category_priority(3, 9);
  // The two getters differ here: the first returns the stored 9, the second answers 0 while the
  // category has no current state.
  EXPECT_EQ(object->get_state_category_priority(3), 9);
  EXPECT_EQ(object->get_category_priority(3), 0);
}

TEST_F(ActionableStatesTest, WithoutAHandlerNothingIsSetOrKnown) {
  object->set_state(kWalk, 1);
  object->set_action_handler(nullptr);
  // Without a handler there is no description to go by, so both calls leave no script call and no
  // event. The walk set before is the sole entry in both logs.
  object->set_state(kRun, 2);
  object->set_state(kGlow, 3);
  EXPECT_EQ(take_calls(), "walk 1 true 2");
  EXPECT_EQ(object->take_events(), std::vector<std::string>{"changed 40 1"});
  for (const int32_t state : {kWalk, kRun, kGlow}) {
    SCOPED_TRACE(state);
    EXPECT_FALSE(object->is_state(state));
    EXPECT_EQ(object->get_state(state), 0);
  }
  EXPECT_EQ(object->get_category_priority(kCategory), 0);
  EXPECT_EQ(object->get_category_priority(STATE_CATEGORY_NONE), 0);

  // The handler's states again: what was set before is still there.
  object->set_action_handler(&handler);
  // Detaching hides the states but does not erase them: walk is current again with its value 1.
  EXPECT_TRUE(object->is_state(kWalk));
  EXPECT_EQ(object->get_state(kWalk), 1);
}

TEST_F(ActionableStatesTest, TheStateRecordListsSetStatesAndFiltersByBroadcast) {
  struct Case {
    // The states to set before the record is taken. An empty list records the same object again
    // with the other filter.
    std::vector<std::pair<int32_t, double>> set;
    bool all;
    std::vector<int16_t> ids;
    std::vector<double> values;
  };
  // Cumulative: each case sets more states on the same object. walk and
  // glow are broadcast, run is not.
  const Case cases[] = {
      {{}, true, {}, {}},
      {{{kRun, 2}}, true, {kRun}, {2}},
      {{}, false, {}, {}},
      {{{kGlow, 3}}, true, {kGlow, kRun}, {3, 2}},
      {{}, false, {kGlow}, {3}},
      {{{kWalk, 5}}, false, {kGlow, kWalk}, {3, 5}},
      // A category of the default table: dead (1, broadcast).
      {{{STATE_DEAD, 1}}, true, {kGlow, STATE_DEAD, kWalk}, {3, 1, 5}},
  };
  for (const Case& c : cases) {
    // The two lists are parallel, value i belonging to id i. Glow, which has no category, comes
    // first despite its high id, and a category contributes its current state alone: after walk
    // replaces run, run is gone even from the full list.
    for (const auto& [state, value] : c.set) object->set_state(state, value);
    SCOPED_TRACE(testing::Message() << c.ids.size() << (c.all ? " all" : " broadcast"));
    DynamicDataStruct record;
    // An unrelated entry shows that the record is added to and not cleared.
    record.set_int_var("kept", 1);
    object->get_states_to_dds(&record, c.all);
    EXPECT_EQ(record.get_short_int_array_var("state_list"), c.ids);
    EXPECT_EQ(record.get_double_array_var("state_value_list"), c.values);
    EXPECT_EQ(record.get_int_var("kept"), 1);
  }
  // A null record must be accepted and ignored.
  object->get_states_to_dds(nullptr, true);
}

TEST_F(ActionableStatesTest, MisbehavingScriptFunctionsAreLoggedAndTheStateStillChanges) {
  // These replace the recorders of SetUp. The error level 0 keeps Lua from putting a source
  // position before the message.
  ASSERT_EQ(run(R"lua(
    state_walk = { "not a function" }
    function state_run(self, value) error("run failed", 0) end
    function state_walk_off(self, value) coroutine.yield() end
  )lua"),
            "");
  lua_State* L = object->get_main_state();
  // The stack height is compared afterwards, since a failed call that left its error message
  // behind would make the stack grow with every state change.
  const int top = lua_gettop(L);
  object->set_state(kWalk, 1);
  // This change meets two failures in a row: walk_off yields, then run raises. The event and the
  // new state must come through both.
  object->set_state(kRun, 2);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(object->take_events(), (std::vector<std::string>{"changed 40 1", "changed 41 2"}));
  EXPECT_TRUE(object->is_state(kRun));
  // Each broken function is reported: the table, the yield, the error.
  std::string errors;
  // The lines are joined and searched for fragments, so text logged around a message does not
  // matter.
  for (const std::string& line : logged(Logger::INFO)) errors += line + "\n";
  for (const char* want : {"attempt to call a table value",
                           "attempt to yield across metamethod/C-call boundary", "run failed"}) {
    EXPECT_NE(errors.find(want), std::string::npos) << want;
  }
}

}  // namespace
