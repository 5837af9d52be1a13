/*
 * Drives the actions an object repeats from its constant lists and checks on which ticks they are
 * sent. A started action joins list 5 if the handler marks it fast, otherwise the rotating list
 * that is current at that moment. A tick walks the current rotating list, then list 5, and the
 * current list moves on by one. An interval therefore counts visits of a list, not ticks: a
 * rotating list is visited every fifth tick, list 5 on every tick. Reading the recorded sends also
 * empties the record, so where a test reads them decides which ticks the result covers.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game_engine/objects/actionable/action_test_fixture.h"

namespace {

// Four full rounds of the five rotating lists, so the current list is back at 0 after the last
// trigger.
constexpr int kTriggers = 20;
// A duration counts the remaining runs; -1 never runs out.
constexpr int32_t kUnlimited = -1;

class ConstantActionTest : public ActionTest {
 protected:
  // Runs `count` ticks; per action the ticks of its emitting sends, and of
  // its "end" calls under "<action>_end".
  std::map<std::string, std::vector<int>> run_ticks(int first, int count) {
    // Trigger numbers are the caller's labels, not read from the object: `first` must follow on
    // from the ticks already run. Taking the sends after every tick ties each one to its trigger.
    std::map<std::string, std::vector<int>> out;
    for (int trigger = first; trigger < first + count; ++trigger) {
      tick();
      for (const SentAction& sent : actor->take_sends()) {
        out[sent.function.empty() ? sent.action : sent.function].push_back(trigger);
      }
    }
    return out;
  }
  // An entry whose definition was removed from the handler has no action to name and shows as "?".
  // Being a set, the result ignores list order, which changes when a removal moves the last entry.
  static std::set<std::string> names_in(const std::vector<ActionInstance*>& list) {
    std::set<std::string> out;
    for (const ActionInstance* entry : list) out.insert(entry->action ? entry->action->name : "?");
    return out;
  }
};

TEST_F(ConstantActionTest, ListsArePassedOnTheirTriggersAndSendByPeriodAndRuns) {
  struct Row {
    const char* name;
    bool fast;
    // The rotating list is current_list at start: the ticks run before.
    int start_after;
    // The interval counts visits of the list and the duration counts sends. "twice" (2, 2) sits in
    // list 0, visited on triggers 1, 6 and 11: it sends on the first and third visits, and the
    // second send also brings its end call on 11.
    int32_t interval, duration;
    std::vector<int> sends;
    std::vector<int> ends;
  };
  // Trigger k (from 1) walks rotating list (k - 1) mod 5, then list 5.
  const std::vector<Row> rows = {
      // Set to repetitions 0 once started; first in list 5, so the walk
      // moves the list's last entry ("once") into its place.
      {"zero", true, 0, 1, 5, {}, {}},
      // Its definition goes before the first tick.
      {"ghost", true, 0, 1, kUnlimited, {}, {}},
      {"tick",
       true,
       0,
       1,
       kUnlimited,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       {}},
      {"third", true, 0, 3, kUnlimited, {1, 4, 7, 10, 13, 16, 19}, {}},
      {"once", true, 0, 1, 1, {1}, {1}},
      {"rotating", false, 0, 1, kUnlimited, {1, 6, 11, 16}, {}},
      {"twice", false, 0, 2, 2, {1, 11}, {11}},
      {"list_two", false, 2, 3, kUnlimited, {3, 18}, {}},
  };
  // The registered interval and duration are 0 here, so the timings checked below come from the
  // values passed at the start.
  for (const Row& row : rows) {
    handler.add_action(row.name, "<no_dofile>", 0, 0, -1, 0);
    // Marked before the start, because the start picks the list.
    if (row.fast) handler.set_fast_action(row.name);
  }
  std::map<std::string, std::vector<int>> got;
  int done = 0;
  // The first round runs no ticks and starts the actions of start_after 0. The second runs
  // triggers 1 and 2 before starting "list_two", which then joins list 2: visits on 3, 8, 13 and
  // 18, sends on 3 and 18.
  for (int start : {0, 2}) {
    for (const auto& [name, ticks] : run_ticks(done + 1, start - done)) {
      got[name].insert(got[name].end(), ticks.begin(), ticks.end());
    }
    done = start;
    for (const Row& row : rows) {
      if (row.start_after == start) {
        actor->do_constant_action(row.name, nullptr, row.interval, row.duration);
      }
    }
    // Both changes must follow the start: a duration of 0 given at the start would be refused, and
    // "ghost" needs its definition to be started at all.
    if (start == 0) {
      actor->set_current_duration("zero", 0);
      handler.remove_action("ghost");
    }
  }
  // After two ticks "zero" and "once" are gone.
  EXPECT_EQ(names_in(actor->get_constant_list(5)), (std::set<std::string>{"?", "tick", "third"}));
  // "twice" has had one of its two runs, so it is still listed.
  EXPECT_EQ(names_in(actor->get_constant_list(0)), (std::set<std::string>{"rotating", "twice"}));
  EXPECT_EQ(names_in(actor->get_constant_list(2)), (std::set<std::string>{"list_two"}));
  for (const auto& [name, ticks] : run_ticks(done + 1, kTriggers - done)) {
    got[name].insert(got[name].end(), ticks.begin(), ticks.end());
  }
  // Indexing `got` makes an empty vector for a name that never sent, which matches the empty lists
  // in the rows.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(got[row.name], row.sends);
    EXPECT_EQ(got[std::string(row.name) + "_end"], row.ends);
  }
  // "zero" ended without a send or an end call, while "once" and "twice" used up their runs.
  EXPECT_FALSE(actor->is_action_running("zero"));
  EXPECT_FALSE(actor->is_action_running("once"));
  EXPECT_FALSE(actor->is_action_running("twice"));
  EXPECT_TRUE(actor->is_action_running("tick"));
  // Passed over, never removed.
  EXPECT_TRUE(actor->is_action_running("ghost"));
  EXPECT_EQ(names_in(actor->get_constant_list(5)), (std::set<std::string>{"?", "tick", "third"}));
  // 20 mod 5 is 0: the lists have come round to the start.
  EXPECT_EQ(actor->get_current_list(), kTriggers % ActionableObject::kRotatingLists);
}

// Without explicit values the start takes the interval and duration registered with the handler,
// here 2 and 3 for "regen".
TEST_F(ConstantActionTest, DefaultTakesTheRegisteredValuesAndDurationZeroIsRefused) {
  handler.add_action("regen", "<no_dofile>", 2, 3, -1, 0);
  handler.add_action("instant", "<no_dofile>", 4, 0, -1, 0);
  actor->do_constant_action("regen", nullptr);
  EXPECT_EQ(actor->get_current_interval("regen"), 2);
  EXPECT_EQ(actor->get_current_duration("regen"), 3);
  EXPECT_TRUE(actor->is_action_running("regen"));
  logger.take();

  struct Refused {
    const char* name;
    int32_t interval, duration;
  };
  // Registered with a duration of 1, so it is the explicit 0 that gets it refused; "instant" is
  // refused through its registered 0.
  handler.add_action("regen_now", "<no_dofile>", 1, 1, -1, 0);
  for (const Refused& refused :
       {Refused{"instant", ActionRun::DEFAULT, ActionRun::DEFAULT}, Refused{"regen_now", 1, 0}}) {
    SCOPED_TRACE(refused.name);
    actor->do_constant_action(refused.name, actor->new_msg(), refused.interval, refused.duration);
    EXPECT_EQ(logged(Logger::WARNING),
              std::vector<std::string>{std::string("Actionable Object: Trying to run constant "
                                                   "action as inmediate: ") +
                                       refused.name});
    EXPECT_FALSE(actor->is_action_running(refused.name));
  }
  // "regen" alone is listed: a refused start leaves no entry behind.
  EXPECT_EQ(actor->get_constant_list(0).size(), 1u);
  // Rotating list 0: triggers 1, 6, 11, 16, 21; every second visit, three
  // runs.
  auto got = run_ticks(1, 21);
  // Visits fall on 1, 6, 11, 16 and 21. Interval 2 picks the first, third and fifth, and the third
  // send uses up the duration, so the end call comes on 21 as well.
  EXPECT_EQ(got["regen"], (std::vector<int>{1, 11, 21}));
  EXPECT_EQ(got["regen_end"], (std::vector<int>{21}));
}

// The entry keeps its own copy of the start message's variables, and every send copies them again
// into a new message. A receiver may therefore change its message without altering later sends.
TEST_F(ConstantActionTest, EachSendIsANewMessageOfTheObjectWithACopyOfTheEntryData) {
  handler.add_action("aura", "<no_dofile>", 1, -1, -1, 0);
  handler.set_fast_action("aura");
  Message* start = actor->new_msg();
  start->set_int_var("power", 3);
  start->set_str_var("colour", "blue");
  actor->do_constant_action("aura", start);
  ActionInstance* entry = actor->get_action_instance("aura");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->data.get_str_var(ActionableObject::kActionNameKey), "aura");
  EXPECT_EQ(entry->data.get_int_var("power"), 3);

  int calls = 0;
  // Runs inside the tick, while the message being sent is still at hand.
  actor->on_send = [&](Message* msg, ActionInstance* sent_entry) {
    ++calls;
    EXPECT_EQ(sent_entry, entry);
    EXPECT_EQ(msg->get_sender(), actor->get_info());
    // The cast compares the variables alone, leaving out what a message holds besides them.
    EXPECT_EQ(static_cast<const DynamicDataStruct&>(*msg), entry->data);
    // Changing either leaves the other.
    msg->set_int_var("power", 99);
    EXPECT_EQ(entry->data.get_int_var("power"), 3);
    entry->data.set_int_var("extra", 1);
    EXPECT_FALSE(msg->is_var("extra"));
    // Left in place, "extra" would be copied into the second tick's message and fail the check
    // above.
    entry->data.delete_var("extra");
  };
  tick();
  tick();
  // Shows that the checks in the callback really ran, once per tick.
  EXPECT_EQ(calls, 2);
  const auto sends = actor->take_sends();
  ASSERT_EQ(sends.size(), 2u);
  for (const SentAction& sent : sends) {
    EXPECT_EQ(sent.sender, actor->get_info());
    EXPECT_EQ(sent.record.get_int_var(ActionableObject::kObjectIdKey), actor->get_doid());
    EXPECT_EQ(sent.record.get_str_var("colour"), "blue");
  }

  actor->on_send = nullptr;
  // The end call goes out at once, without waiting for a tick.
  actor->stop_constant_action("aura");
  const auto ends = actor->take_sends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].function, "aura_end");
  // Stopping takes the entry out of its list but keeps the instance, so its data can still be read
  // here.
  EXPECT_EQ(ends[0].record, entry->data);
  EXPECT_FALSE(actor->is_action_running("aura"));
  EXPECT_TRUE(actor->get_constant_list(5).empty());
  // Stopping what does not run sends nothing.
  actor->stop_constant_action("aura");
  actor->stop_constant_action("unknown");
  EXPECT_TRUE(actor->take_sends().empty());
}

TEST_F(ConstantActionTest, ScriptsThatRemoveOrRestartActionsDuringThePass) {
  // In list 5, in this order: killer removes victim (the list's last),
  // suicide removes itself (the walk takes "after", moved into its place,
  // next), restarter starts itself again (it joins after the walk, sent
  // once per pass), stopper stops itself and its end call removes "after",
  // bad raises an error; the walk goes on through all of it.
  ASSERT_EQ(run_actor(R"lua(
    count = {}
    local function note(name) count[name] = (count[name] or 0) + 1 end
    function killer_emit(self, msg) note("killer") remove_action("victim") end
    function suicide_emit(self, msg) note("suicide") remove_action("suicide") end
    function restarter_emit(self, msg) note("restarter") do_constant_action("restarter", 1, -1) end
    function bad_emit(self, msg) note("bad") error("boom") end
    function victim_emit(self, msg) note("victim") end
    function after_emit(self, msg) note("after") end
    function stopper_emit(self, msg) note("stopper") stop_constant_action("stopper") end
    function stopper_end(self, msg) note("stopper_end") remove_action("after") end
  )lua"),
            "");
  // Starting order is list order. "victim" must come last and "after" just before it: once
  // "victim" is gone, "after" is the last entry and is the one moved into the place of "suicide".
  for (const char* name : {"killer", "suicide", "restarter", "bad", "stopper", "after", "victim"}) {
    handler.add_action(name, "<no_dofile>", 1, -1, -1, 0);
    handler.set_fast_action(name);
    actor->do_constant_action(name, nullptr);
  }
  // Drops what was logged so far, so that "boom" below can only come from the tick.
  logger.take();
  tick();
  EXPECT_EQ(eval_actor("count.killer"), "1");
  EXPECT_EQ(eval_actor("count.suicide"), "1");
  EXPECT_EQ(eval_actor("count.restarter"), "1");
  EXPECT_EQ(eval_actor("count.bad"), "1");
  EXPECT_EQ(eval_actor("count.stopper"), "1");
  EXPECT_EQ(eval_actor("count.stopper_end"), "1");
  // Moved up into the place of "suicide", "after" has its turn before the end call of "stopper"
  // removes it.
  EXPECT_EQ(eval_actor("count.after"), "1");
  // nil rather than 0: the counter is made by the first call, and "victim" was removed before its
  // turn.
  EXPECT_EQ(eval_actor("count.victim"), "nil");
  EXPECT_FALSE(actor->has_action("victim"));
  EXPECT_FALSE(actor->has_action("suicide"));
  EXPECT_FALSE(actor->has_action("after"));
  EXPECT_FALSE(actor->is_action_running("stopper"));
  EXPECT_TRUE(actor->is_action_running("restarter"));
  // An error in a script does not stop its action: "bad" stays listed and is sent again on the
  // next tick.
  EXPECT_EQ(names_in(actor->get_constant_list(5)),
            (std::set<std::string>{"killer", "restarter", "bad"}));
  bool reported = false;
  for (const auto& call : logger.take()) {
    if (call.message.find("boom") != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported);
  tick();
  // One send per pass. If the restarted entry joined the walk in progress, it would restart itself
  // without end.
  EXPECT_EQ(eval_actor("count.restarter"), "2");
  EXPECT_EQ(eval_actor("count.bad"), "2");
}

TEST_F(ConstantActionTest, EmptyAndClearedListsAndUnknownLists) {
  EXPECT_EQ(actor->process_constant_list(0), 0);
  // Valid lists run from 0 to 5; a number on either side gives 0 and an unknown list reads as
  // empty.
  EXPECT_EQ(actor->process_constant_list(-1), 0);
  EXPECT_EQ(actor->process_constant_list(6), 0);
  EXPECT_TRUE(actor->get_constant_list(9).empty());
  for (const char* name : {"a", "b", "c"}) {
    handler.add_action(name, "<no_dofile>", 1, -1, -1, 0);
    actor->do_constant_action(name, nullptr);
  }
  // Running flags cleared by hand: the walk removes every entry.
  for (const char* name : {"a", "b", "c"}) {
    // Clears the flag without touching the list, so the stale entries are left for the walk to
    // drop.
    actor->get_action_instance(name)->flags = 0;
  }
  EXPECT_EQ(actor->process_constant_list(0), 0);
  EXPECT_TRUE(actor->take_sends().empty());

  actor->do_constant_action("a", nullptr);
  // Now "a" sits in a rotating list and "b" in list 5, so the clearing has to reach both kinds.
  handler.set_fast_action("b");
  actor->do_constant_action("b", nullptr);
  actor->clear_action_list();
  EXPECT_FALSE(actor->is_action_running("a"));
  EXPECT_FALSE(actor->is_action_running("b"));
  // Clearing stops the actions but keeps their instances.
  EXPECT_TRUE(actor->has_action("a"));
  for (int list = 0; list < ActionableObject::kConstantLists; ++list) {
    EXPECT_TRUE(actor->get_constant_list(list).empty());
  }
  tick();
  // Covers the clearing as well as the tick: the cleared actions got no end call either.
  EXPECT_TRUE(actor->take_sends().empty());
}

TEST_F(ConstantActionTest, TheTimerTicksEveryFiftyMilliseconds) {
  EXPECT_TRUE(actor->is_action_timer_running());
  handler.add_action("beat", "<no_dofile>", 1, -1, -1, 0);
  handler.set_fast_action("beat");
  actor->do_constant_action("beat", nullptr);
  // 250 ms in steps of 1 ms: five ticks, five sends of a fast action with interval 1, and the
  // current list back at 0.
  advance(5 * ActionableObject::kActionTickMilliseconds, 1);
  EXPECT_EQ(actor->take_sends().size(), 5u);
  EXPECT_EQ(actor->get_current_list(), 0);
  // Half a period sends nothing more.
  advance(ActionableObject::kActionTickMilliseconds / 2, 1);
  EXPECT_TRUE(actor->take_sends().empty());
}

}  // namespace
