/*
 * Exercises actions, action lists and triggers on live objects and checks them by what their
 * functions leave behind. Calls go in through the object, pass through the handler's definitions
 * and end in a Lua or native function, which notes what it was given in a Lua table or a list that
 * the test reads back. The fixtures therefore define the actions and the Lua functions before a
 * test acts, and tests that repeat a call clear the notes between rounds. Misuse is checked the
 * same way: nothing noted, nothing attached or a warning logged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/core/action_handler/action_library.h"
#include "game_engine/core/action_handler/trigger_data.h"
#include "game_engine/objects/actionable/action_self_data.h"
#include "tests/game_engine/objects/actionable/action_test_fixture.h"

namespace {

class ImmediateActionTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    actor->set_doid(42);
    // The 3 and 4 are the definition's interval and duration, which a run with DEFAULT takes over.
    handler.add_action("wave", "<no_dofile>", 3, 4, -1, 0);
    // Each note holds the function, the action name, the object's id, the text and the power. A
    // value that was not set shows as 0 or as nothing, so a record without text leaves two spaces
    // in a row.
    ASSERT_EQ(run_actor(R"lua(
      calls = {}
      local function note(what, msg)
        calls[#calls + 1] = string.format("%s %s %d %s %d", what, msg:get_str_var(-1000),
                                          msg:get_int_var(-1002), msg:get_str_var("text"),
                                          msg:get_int_var("power"))
      end
      function wave_emit(self, msg) note("emit", msg) end
      function wave_receive(self, msg) note("receive", msg) end
      function wave_special(self, msg) note("special", msg) end
    )lua"),
              "");
  }
  std::string calls() { return eval_actor("table.concat(calls, ';')"); }
};

TEST_F(ImmediateActionTest, TheActionTableKeepsOneInstancePerName) {
  EXPECT_FALSE(actor->has_action("wave"));
  EXPECT_FALSE(actor->is_action_running("wave"));
  EXPECT_EQ(actor->get_current_interval("wave"), 0);
  // Without an instance there is nowhere to keep the value, so the call is ignored and does not
  // create one.
  actor->set_current_interval("wave", 9);
  EXPECT_EQ(actor->get_current_interval("wave"), 0);
  actor->add_action("wave");
  ActionInstance* first = actor->get_action_instance("wave");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->action, handler.get_action("wave"));
  // Adding a name again keeps the existing instance, so pointers to it and its counters stay
  // valid.
  actor->add_action("wave");
  EXPECT_EQ(actor->get_action_instance("wave"), first);
  EXPECT_EQ(actor->get_action_count(), 1u);
  actor->set_current_interval("wave", 9);
  actor->set_current_duration("wave", 2);
  EXPECT_EQ(actor->get_current_interval("wave"), 9);
  EXPECT_EQ(actor->get_current_duration("wave"), 2);
  // Setting the interval and duration does not start the action.
  EXPECT_FALSE(actor->is_action_running("wave"));
  // Unknown to the handler: an instance without definition.
  actor->add_action("nowhere");
  ASSERT_NE(actor->get_action_instance("nowhere"), nullptr);
  EXPECT_EQ(actor->get_action_instance("nowhere")->action, nullptr);
  actor->remove_action("wave");
  // Removing a name twice, or a null name, is harmless.
  actor->remove_action("wave");
  actor->remove_action(nullptr);
  EXPECT_FALSE(actor->has_action("wave"));
  // The one left is "nowhere", which counts although it has no definition.
  EXPECT_EQ(actor->get_action_count(), 1u);
  // Another handler: the old one's instances go back first.
  ActionHandler other;
  actor->set_action_handler(&other);
  EXPECT_EQ(actor->get_action_count(), 0u);
  // With no handler, add_action adds nothing. This also detaches the object from the local
  // handler, which is destroyed when the test body ends.
  actor->set_action_handler(nullptr);
  actor->add_action("wave");
  EXPECT_EQ(actor->get_action_count(), 0u);
}

TEST_F(ImmediateActionTest, ActionsRunTheirFunctionsWithACopyOfTheGivenRecord) {
  actor->add_action("wave");
  struct Case {
    const char* what;
    void (*act)(ActionableObject*, Message*);
    const char* want;
  };
  // Only the do_action calls fill in the object's id, hence 42 there and 0 where the message is
  // passed on directly. The power of 5 comes from the given message and shows that its fields
  // reach the function.
  const Case cases[] = {
      {"do_action", [](ActionableObject* o, Message* m) { o->do_action("wave", 7, 8, m); },
       "emit wave 42  5"},
      {"do_action_str",
       [](ActionableObject* o, Message* m) { o->do_action_str("wave", "hello", 8, m); },
       "emit wave 42 hello 5"},
      {"emit_action",
       [](ActionableObject* o, Message* m) {
         m->set_str_var(ActionableObject::kActionNameKey, "wave");
         o->emit_action(m);
         o->delete_msg(m);
       },
       "emit wave 0  5"},
      {"receive_action",
       [](ActionableObject* o, Message* m) {
         m->set_str_var(ActionableObject::kActionNameKey, "wave");
         o->receive_action(m);
         o->delete_msg(m);
       },
       "receive wave 0  5"},
      {"do_action_function",
       [](ActionableObject* o, Message* m) {
         m->set_str_var(ActionableObject::kActionNameKey, "wave");
         o->do_action_function(m, "wave_special");
         o->delete_msg(m);
       },
       "special wave 0  5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the notes, so each case is compared with its own call alone.
    ASSERT_EQ(run_actor("calls = {}"), "");
    Message* msg = actor->new_msg();
    msg->set_int_var("power", 5);
    c.act(actor, msg);
    EXPECT_EQ(calls(), c.want);
  }
  // do_action sets the current interval and duration; DEFAULT takes the
  // definition's.
  actor->do_action("wave", ActionRun::DEFAULT, ActionRun::DEFAULT, nullptr);
  EXPECT_EQ(actor->get_current_interval("wave"), 3);
  EXPECT_EQ(actor->get_current_duration("wave"), 4);
  actor->do_action_str("wave", nullptr, 6);
  // The text form takes a duration but no interval, and sets the interval to 1. A null text is
  // accepted.
  EXPECT_EQ(actor->get_current_interval("wave"), 1);
  EXPECT_EQ(actor->get_current_duration("wave"), 6);
}

// A library of one native function, "talk_emit", that writes down the
// record's action name.
std::vector<std::string> native_calls;
class TalkActions : public ActionLibrary {
 public:
  using ActionLibrary::ActionLibrary;
  // Null means that the library has no such function; the object then runs nothing for it.
  NativeActionFunction get_function(const char* name) override {
    if (std::string(name) != "talk_emit") return nullptr;
    return [](LuaEntity*, Message* msg) {
      native_calls.push_back(msg->get_str_var(ActionableObject::kActionNameKey));
    };
  }
};

TEST_F(ImmediateActionTest, ANativeActionRunsItsLibrarysFunctions) {
  native_calls.clear();
  TalkActions library(handler);
  library.register_action("talk", 1, 0, 3, 50);
  // A Lua global of the name is not the native action's.
  ASSERT_EQ(run_actor("function talk_receive() error('not mine') end"), "");
  // The action was not added to the object beforehand; do_action works from the handler's
  // definition.
  actor->do_action("talk", 1, 0);
  Message* msg = actor->new_msg();
  msg->set_str_var(ActionableObject::kActionNameKey, "talk");
  actor->receive_action(msg);
  actor->delete_msg(msg);
  // One entry, from the emit. The receive finds no native function, and the Lua global of that
  // name, which would raise an error, is not used in its place.
  EXPECT_EQ(native_calls, std::vector<std::string>{"talk"});
  // The library is local and goes when the body ends, so the object gives up its instances first.
  actor->set_action_handler(nullptr);
}

TEST_F(ImmediateActionTest, ScriptsMisusingActionsChangeNothing) {
  // No function, a function name that is no function, no action name, no
  // message: nothing runs and nothing crashes.
  ASSERT_EQ(run_actor("calls = {} wave_end = 'not a function'"), "");
  actor->do_action("unknown", 1, 1, nullptr);
  actor->do_action(nullptr, 1, 1, nullptr);
  actor->emit_action(nullptr);
  actor->receive_action(nullptr);
  actor->do_action_function(nullptr, "wave_emit");
  Message* nameless = actor->new_msg();
  actor->do_action_function(nameless, nullptr);
  actor->do_action_function(nameless, "wave_end");
  // A number where the name goes names no action.
  nameless->set_int_var(ActionableObject::kActionNameKey, 5);
  actor->emit_action(nameless);
  actor->delete_msg(nameless);
  // The functions from SetUp are still in place here, so an empty list means that none of the
  // calls above reached them.
  EXPECT_EQ(calls(), "");
  // A script that raises an error is reported; the object goes on.
  ASSERT_EQ(run_actor("function wave_emit(self, msg) error('bad wave') end"), "");
  actor->do_action("wave", 1, 1, nullptr);
  bool reported = false;
  for (const auto& call : logger.take()) {
    reported = reported || call.message.find("bad wave") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

TEST_F(ImmediateActionTest, ActionDataListsAddAndClearOnlyTheirOwn) {
  handler.add_action("jump", "<no_dofile>", 1, 1, -1, 0);
  handler.add_action("duck", "<no_dofile>", 1, 1, -1, 0);
  actor->add_action("wave");
  // The lists are looked up under the object's id, 42 from SetUp. In "moves" the number and the
  // table are skipped without a warning, and "wave" is already there, so the count below is wave,
  // jump and duck: 3.
  ASSERT_EQ(run_actor("dynamic_object = {} dynamic_object[42] = { action_data_list = { moves = { "
                      "'jump', 'duck', "
                      "'wave', 12, {} }, broken = 'jump' } }"),
            "");
  logger.take();
  actor->add_action_data_list("moves");
  EXPECT_TRUE(actor->has_action("jump"));
  EXPECT_TRUE(actor->has_action("duck"));
  EXPECT_EQ(actor->get_action_count(), 3u);
  EXPECT_TRUE(logged(Logger::WARNING).empty());
  // A list that is a string and one that does not exist are refused with the same warning.
  for (const char* list : {"broken", "missing"}) {
    actor->add_action_data_list(list);
    EXPECT_EQ(
        logged(Logger::WARNING),
        std::vector<std::string>{std::string("Actionable Object: (actor:0) Invalid reference to "
                                             "action_data_list table: ") +
                                 list});
  }
  actor->clear_action_data_list();
  EXPECT_FALSE(actor->has_action("jump"));
  EXPECT_FALSE(actor->has_action("duck"));
  // Added before, so not the list's.
  EXPECT_TRUE(actor->has_action("wave"));
}

// The counter lives outside the object because the action owns the data and destroys it with
// itself; the test can still read the count afterwards.
class CountingSelfData : public ActionSelfData {
 public:
  explicit CountingSelfData(int* calls) : calls(calls) {}
  bool debug(DynamicDataStruct* record, int32_t level) override {
    ++*calls;
    if (record) record->set_int_var("level", level);
    return true;
  }
  int* calls;
};

TEST_F(ImmediateActionTest, DebugActionSelfDataAsksTheActionsOwnData) {
  DynamicDataStruct record;
  // Without the action there is no data to ask, and the answer is false.
  EXPECT_FALSE(actor->debug_action_self_data("wave", &record, 2));
  int calls = 0;
  actor->add_action("wave");
  actor->set_action_self_data("wave", std::make_unique<CountingSelfData>(&calls));
  EXPECT_TRUE(actor->debug_action_self_data("wave", &record, 2));
  EXPECT_EQ(record.get_int_var("level"), 2);
  EXPECT_EQ(calls, 1);
  // Goes with its action.
  actor->remove_action("wave");
  EXPECT_FALSE(actor->debug_action_self_data("wave", &record, 2));
  // Still 1, so the removed action's data was not asked again.
  EXPECT_EQ(calls, 1);
}

class TriggerTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    actor->set_doid(3);
    handler.add_action("shield", "<no_dofile>", 1, 1, -1, 0);
    npc = make_sender("dynamic_object_client", 7);
    player = make_sender("player_client", 0);
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(player, nullptr);
    for (SendingObject* target : {actor, npc, player}) {
      // The ids decide where a trigger goes: 3 is the actor itself, 7 the other dynamic object and
      // 0 the player.
      target->set_doid(target == npc ? 7 : target == actor ? 3 : 0);
      target->set_action_handler(&handler);
      target->add_action("shield");
      // Each target has its own Lua state and so its own list. A trigger named "hit" runs the
      // global trigger_hit.
      ASSERT_EQ(run(target,
                    "fired = {} function trigger_hit(self, record) fired[#fired + 1] = "
                    "record:get_int_var('power') end"),
                "");
    }
  }
  // Returns a copy, so later changes to the instance do not reach it. The object must hold
  // "shield", since the instance is not checked for null.
  static std::vector<TriggerData> triggers_of(SendingObject* target) {
    return target->get_action_instance("shield")->triggers;
  }

  SendingObject* npc = nullptr;
  SendingObject* player = nullptr;
};

TEST_F(TriggerTest, TriggersReachTheirObjectAndFireWithTheirRecord) {
  DynamicDataStruct data;
  data.set_int_var("power", 11);
  struct Case {
    int32_t doid;
    SendingObject* target;
    int32_t type;
  };
  // The function type stays with the sender: the message does not carry it.
  const Case cases[] = {{3, actor, 5}, {7, npc, 0}, {0, player, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doid);
    SendingObject* target = c.target;
    actor->add_trigger("hit", "shield", 5, "shield_hit", c.doid, &data);
    // Triggers for the other objects travel as messages, so one update has to pass before they are
    // attached.
    system->update();
    const auto triggers = triggers_of(target);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].name, "hit");
    EXPECT_EQ(triggers[0].action, "shield");
    EXPECT_EQ(triggers[0].action_function_name, "shield_hit");
    EXPECT_EQ(triggers[0].action_function_type, c.type);
    EXPECT_EQ(triggers[0].data_dds, data);
    target->fire_triggers("shield");
    // Each target fires once and notes the power from its trigger's own record, so exactly one 11
    // is expected.
    EXPECT_EQ(eval_lua_expression(target->get_main_state(), "table.concat(fired, ',')"), "11");
  }
  // Without the action, or with an unknown trigger function: nothing.
  actor->add_trigger("hit", "missing", 0, "f", 3);
  actor->add_trigger("miss", "shield", 0, "f", 3);
  // No update is needed here, because a trigger for the object itself is attached at once. The two
  // are "hit" from the loop and "miss"; the one for the missing action was dropped.
  EXPECT_EQ(triggers_of(actor).size(), 2u);
  actor->fire_triggers("shield");
  actor->fire_triggers("missing");
  // The second round adds one more 11 from "hit". "miss" is attached but has no trigger_miss to
  // call, and firing an action the object lacks does nothing.
  EXPECT_EQ(eval_lua_expression(actor->get_main_state(), "table.concat(fired, ',')"), "11,11");
}

TEST_F(TriggerTest, AnAddTriggerFromTheNetworkIsRefused) {
  Message* msg = npc->new_msg();
  msg->set_str_var(ActionableObject::kTriggerActionField, "shield");
  msg->set_str_var(ActionableObject::kTriggerFunctionField, "os_execute");
  msg->set_str_var(ActionableObject::kTriggerNameField, "hit");
  // The fields above name an action the object holds and a trigger function it has, so the network
  // mark is what the refusal depends on.
  msg->set_from_network(true);
  logger.take();
  npc->input_message(ActionableObject::kAddTriggerType, msg);
  // The caller still owns the message after handing it in and deletes it, also when it was
  // refused.
  npc->delete_msg(msg);
  EXPECT_TRUE(triggers_of(npc).empty());
  EXPECT_EQ(logged(Logger::WARNING).size(), 1u);

  // Fields of the wrong types from a local sender attach nothing harmful.
  Message* odd = npc->new_msg();
  // A number gives no action name, so no instance is found to attach the trigger to.
  odd->set_int_var(ActionableObject::kTriggerActionField, 1);
  odd->set_str_var(ActionableObject::kTriggerDataField, "not a record");
  npc->input_message(ActionableObject::kAddTriggerType, odd);
  npc->delete_msg(odd);
  EXPECT_TRUE(triggers_of(npc).empty());
}

}  // namespace
