/*
 * Checks how an object goes idle and comes back, together with its starting values and its named
 * timers, the crons. The idle timer lowers a countdown from 25; at zero the object enters idle,
 * which stops the timer and discards the crons, and a reset leaves idle and starts the countdown
 * afresh. The recording object notes each change as an event, and taking the events empties the
 * list, so every check sees just what happened since the one before. Time moves only when a test
 * advances the manual clock.
 */
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/timers/chronometer.h"
#include "tests/game_engine/objects/actionable/actionable_object_fixture.h"

namespace {

using Events = std::vector<std::string>;
constexpr int64_t kTick = ActionableObject::kIdleTickMilliseconds;

TEST_F(ActionableObjectTest, ANewObjectStartsNeutral) {
  EXPECT_EQ(object->get_doid(), -1);
  EXPECT_STREQ(object->get_name(), "");
  EXPECT_STREQ(object->get_category_name(), "");
  EXPECT_FALSE(object->has_category_name());
  EXPECT_FALSE(object->is_ready());
  EXPECT_TRUE(object->get_inherit_category());
  EXPECT_TRUE(object->get_inherit_name());
  EXPECT_TRUE(object->get_can_be_idle());
  EXPECT_EQ(object->get_idle_countdown(), 25);
  EXPECT_FALSE(object->is_idle());
  EXPECT_TRUE(object->is_idle_timer_running());
  EXPECT_EQ(object->get_global_state_priority(), 0);
  EXPECT_EQ(object->get_action_handler(), nullptr);
  EXPECT_TRUE(object->get_inheritance_classes().empty());
  EXPECT_EQ(object->get_mount_doid(), -1);
  // This value comes from the recording object's override.
  EXPECT_EQ(object->get_object_type(), DYNAMIC_OBJECT_CLIENT);
  EXPECT_STREQ(object->get_class_name(), "LuaEntity");

  // Names are pooled: equal texts give one pointer.
  std::string name = "guard";
  // The text is copied into the pool: changing the buffer below does not change the object's name.
  object->set_name(name.c_str());
  object->set_category_name("npc");
  RecordingObject* other = add("other");
  ASSERT_NE(other, nullptr);
  other->set_name("guard");
  name = "changed";
  // Compares the two pointers, not the texts.
  EXPECT_EQ(object->get_name(), other->get_name());
  EXPECT_STREQ(object->get_name(), "guard");
  EXPECT_STREQ(object->get_category_name(), "npc");
  // Null clears a name: the category then counts as absent, and the object's name reads as empty.
  object->set_category_name(nullptr);
  EXPECT_FALSE(object->has_category_name());
  object->set_name(nullptr);
  EXPECT_STREQ(object->get_name(), "");

  // Each class goes in at the front, so the last one added comes first.
  object->add_inheritance_class("ObjectBase");
  object->add_inheritance_class("PlayerClient");
  EXPECT_EQ(object->get_inheritance_classes(),
            (std::deque<std::string>{"PlayerClient", "ObjectBase"}));
  object->set_ready(true);
  EXPECT_TRUE(object->is_ready());
}

TEST_F(ActionableObjectTest, TheIdleTimerCountsDownToIdleAndResetIdleLeavesIt) {
  // 24 ticks leave one; the 25th enters idle.
  advance(24 * kTick);
  EXPECT_EQ(object->get_idle_countdown(), 1);
  EXPECT_EQ(object->get_non_idle_count(), 1);
  // Made just to be lost: entering idle discards it.
  object->get_cron("walk");
  advance(kTick);
  EXPECT_EQ(object->take_events(), Events{"enter_idle"});
  EXPECT_TRUE(object->is_idle());
  EXPECT_FALSE(object->is_idle_timer_running());
  EXPECT_FALSE(object->cron_exists("walk"));
  // The timer stopped on entering idle, so further time brings no second event.
  advance(10 * kTick);
  EXPECT_TRUE(object->take_events().empty());

  object->reset_idle();
  EXPECT_EQ(object->take_events(), Events{"leave_idle"});
  EXPECT_EQ(object->get_idle_countdown(), 25);
  EXPECT_TRUE(object->is_idle_timer_running());
  // Activity restarts the countdown without leaving idle again.
  advance(20 * kTick);
  // 20 ticks had brought the countdown to 5. The reset puts it back to 25, so the 24 ticks that
  // follow leave 1 and the object stays awake.
  object->reset_idle();
  EXPECT_TRUE(object->take_events().empty());
  EXPECT_EQ(object->get_idle_countdown(), 25);
  advance(24 * kTick);
  EXPECT_FALSE(object->is_idle());
}

// Entering idle this way does not wait for the countdown, which drops from 25 to 0 at once.
TEST_F(ActionableObjectTest, SetIdleEntersAtOnceAndDiscardsTheCrons) {
  EXPECT_EQ(object->get_idle_countdown(), 25);
  object->get_cron("a");
  object->get_cron("b");
  object->set_idle();
  EXPECT_EQ(object->take_events(), Events{"enter_idle"});
  EXPECT_EQ(object->get_idle_countdown(), 0);
  EXPECT_FALSE(object->is_idle_timer_running());
  EXPECT_FALSE(object->cron_exists("a"));
  EXPECT_FALSE(object->cron_exists("b"));

  object->reset_idle();
  EXPECT_EQ(object->take_events(), Events{"leave_idle"});
  EXPECT_TRUE(object->is_idle_timer_running());
  // An object that is already awake has nothing to leave, so no event follows.
  object->reset_idle();
  EXPECT_TRUE(object->take_events().empty());
}

TEST_F(ActionableObjectTest, TheScriptFormsOfIdleFollowTheMayIdleFlag) {
  struct Step {
    const char* what;
    void (*act)(ActionableObject*);
    Events events;
    bool idle, can_be_idle;
    int32_t countdown;
  };
  // The steps run in order on one object, each starting from the state the last one left; moving a
  // row changes what the later ones should give. The countdown reads 0 while idle and 25 after
  // leaving.
  const Step steps[] = {
      {"idle", [](ActionableObject* o) { o->set_idle(true); }, {"enter_idle"}, true, true, 0},
      {"idle again", [](ActionableObject* o) { o->set_idle(true); }, {}, true, true, 0},
      {"not idle",
       [](ActionableObject* o) { o->set_idle(false); },
       {"leave_idle"},
       false,
       true,
       25},
      {"not idle again", [](ActionableObject* o) { o->set_idle(false); }, {}, false, true, 25},
      {"idle", [](ActionableObject* o) { o->set_idle(true); }, {"enter_idle"}, true, true, 0},
      // Turning the flag off leaves idle first.
      {"may not",
       [](ActionableObject* o) { o->set_can_be_idle(false); },
       {"leave_idle"},
       false,
       false,
       25},
      {"idle refused", [](ActionableObject* o) { o->set_idle(true); }, {}, false, false, 25},
      {"reset ignored", [](ActionableObject* o) { o->reset_idle(); }, {}, false, false, 25},
      {"may", [](ActionableObject* o) { o->set_can_be_idle(true); }, {}, false, true, 25},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(object);
    EXPECT_EQ(object->take_events(), step.events);
    EXPECT_EQ(object->is_idle(), step.idle);
    EXPECT_EQ(object->get_can_be_idle(), step.can_be_idle);
    EXPECT_EQ(object->get_idle_countdown(), step.countdown);
  }
  // An object that may not idle does not count down.
  object->set_can_be_idle(false);
  // Five ticks more than a full countdown needs, so a running one would have ended in idle.
  advance(30 * kTick);
  EXPECT_EQ(object->get_idle_countdown(), 25);
  EXPECT_TRUE(object->take_events().empty());
}

TEST_F(ActionableObjectTest, CronsAreMadeRunningOnFirstUseAndReadMilliseconds) {
  // Asked twice because asking must not make the cron; reading its time does.
  EXPECT_FALSE(object->cron_exists("fresh"));
  EXPECT_FALSE(object->cron_exists("fresh"));
  EXPECT_EQ(object->get_cron_time("fresh"), 0);
  EXPECT_TRUE(object->cron_exists("fresh"));
  advance(120, 40);
  EXPECT_EQ(object->get_cron_time("fresh"), 120);

  // Each member makes its cron when missing.
  object->reset_cron("reset");
  // All four crons now exist, but "stop" was made and stopped at once, so it stays at 0 while the
  // others run.
  object->start_cron("start");
  object->stop_cron("stop");
  Chronometer* kept = object->get_cron("kept");
  for (const char* name : {"reset", "start", "stop", "kept"}) {
    EXPECT_TRUE(object->cron_exists(name)) << name;
  }
  EXPECT_EQ(object->get_cron("kept"), kept);
  EXPECT_TRUE(kept->is_running());
  advance(50, 50);
  EXPECT_EQ(object->get_cron_time("reset"), 50);
  EXPECT_EQ(object->get_cron_time("start"), 50);
  EXPECT_EQ(object->get_cron_time("stop"), 0);
  // 120 ms from before plus these 50.
  EXPECT_EQ(object->get_cron_time("fresh"), 170);

  // A reset sets the time to 0 and leaves the cron running, so it reads 30 after the next 30 ms.
  object->reset_cron("fresh");
  EXPECT_EQ(object->get_cron_time("fresh"), 0);
  // Stopping drops the time gathered: "start" had reached 50 and reads 0 below.
  object->stop_cron("start");
  object->start_cron("stop");
  advance(30, 30);
  EXPECT_EQ(object->get_cron_time("fresh"), 30);
  EXPECT_EQ(object->get_cron_time("start"), 0);
  EXPECT_EQ(object->get_cron_time("stop"), 30);

  // A null name is the empty one.
  object->get_cron(nullptr);
  EXPECT_TRUE(object->cron_exists(""));
}

}  // namespace
