/*
 * Exercises how a change in the variable registry reaches C++ fields and listeners. BoundVars ties
 * four of its fields to registry names; the tests change variables and then compare the stored
 * value, the field and what the connected handlers heard. Stored value and field can differ:
 * blocked or nested changes are stored at once, while the field waits for a notification.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/config/global_vars.h"
#include "tests/core_engine/misc/config/global_vars_test_support.h"

namespace global_vars_test {
namespace {

// A registry with two bound integers.
struct BoundVars : GlobalVars {
  // The base constructor cannot reach this override, since virtual calls made there stop at the
  // base class; this call is what registers and binds the four fields.
  BoundVars() { register_vars(true); }
  void register_vars(bool set_values) override {
    GlobalVars::register_vars(set_values);
    if (set_values) body(DEFAULT_VAR);
    body(VAR);
  }
  void body(int which) {
    set_int_var("a", 1, which, 0, &a);
    set_int_var("b", 2, which, 0, &b);
    set_str_var("s", "x", which, 0, &s);
    set_float_var("f", 0.5f, which, 0, &f);
  }
  int a = 0;
  int b = 0;
  std::string s;
  float f = 0;
};

TEST_F(GlobalVarsTest, BoundFieldsFollowNotifiedChanges) {
  BoundVars vars;
  EXPECT_EQ(vars.a, 1);
  EXPECT_EQ(vars.s, "x");
  EXPECT_EQ(vars.f, 0.5f);
  vars.set_int_var("a", 10);
  vars.set_str_var("s", "y");
  vars.set_float_var("f", 2.0f);
  vars.set_var("b", "7");
  EXPECT_EQ(vars.a, 10);
  EXPECT_EQ(vars.s, "y");
  EXPECT_EQ(vars.f, 2.0f);
  EXPECT_EQ(vars.b, 7);
  // A field follows only values of its own type.
  vars.set_int_var("q", 1);
  std::string q;
  // Registering the default fills q with "d" although the current value of that name is an
  // integer; the later emit finds the integer and leaves q alone.
  vars.set_str_var("q", "d", GlobalVars::VAR, 0, &q);
  EXPECT_EQ(q, "d");
  vars.emit_variable_changed("q");
  EXPECT_EQ(q, "d");
  EXPECT_EQ(vars.get_int_var("q"), 1);
}

TEST_F(GlobalVarsTest, HandlerChangesAreStoredButNotNotified) {
  BoundVars vars;
  std::vector<std::string> heard;
  vars.variable_changed.connect([&](const char* name) {
    heard.push_back(name);
    if (std::string(name) == "a") vars.set_int_var("b", 99);
  });
  int b_signals = 0;
  vars.get_variable_signal("b").connect([&](const char*) { ++b_signals; });
  vars.set_int_var("a", 5);
  EXPECT_EQ(vars.get_int_var("b"), 99);
  // The registry already holds 99, but the change was made inside a's notification, so neither the
  // bound field nor b's signal learns of it.
  EXPECT_EQ(vars.b, 2);
  EXPECT_EQ(b_signals, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(vars.are_signals_blocked());
}

TEST_F(GlobalVarsTest, BlockingStopsFieldsUntilTheNextNotifiedChange) {
  BoundVars vars;
  int heard = 0;
  vars.variable_changed.connect([&](const char*) { ++heard; });
  vars.block_signals();
  EXPECT_TRUE(vars.are_signals_blocked());
  vars.set_int_var("a", 5);
  vars.set_var("b", "6");
  EXPECT_EQ(vars.get_int_var("a"), 5);
  EXPECT_EQ(vars.a, 1);
  EXPECT_EQ(vars.b, 2);
  EXPECT_EQ(heard, 0);
  vars.unblock_signals();
  // Emitting by name catches up a alone; b keeps 2 in its field while the registry holds 6.
  vars.emit_variable_changed("a");
  EXPECT_EQ(vars.a, 5);
  EXPECT_EQ(vars.b, 2);
  EXPECT_EQ(heard, 1);
}

TEST_F(GlobalVarsTest, NotificationUnblocksAfterAHandlerBlocks) {
  BoundVars vars;
  vars.variable_changed.connect([&](const char*) { vars.block_signals(); });
  vars.set_int_var("a", 3);
  EXPECT_FALSE(vars.are_signals_blocked());
  vars.set_int_var("a", 4);
  EXPECT_EQ(vars.a, 4);
}

TEST_F(GlobalVarsTest, PerVariableSignalsAndOrder) {
  BoundVars vars;
  std::vector<std::string> order;
  vars.variable_changed.connect([&](const char* n) { order.push_back(std::string("all:") + n); });
  const std::string name = "a";  // another pointer to equal text
  vars.get_variable_signal(name.c_str()).connect([&](const char* n) {
    order.push_back(std::string("a:") + n);
  });
  EXPECT_EQ(&vars.get_variable_signal("a"), &vars.get_variable_signal(name.c_str()));
  vars.set_int_var("a", 2);
  vars.set_int_var("b", 2);
  EXPECT_EQ(order, (std::vector<std::string>{"all:a", "a:a", "all:b"}));
}

TEST_F(GlobalVarsTest, RepeatedRegistrationKeepsOneSlotPerField) {
  BoundVars vars;
  int a_slots_run = 0;
  vars.get_variable_signal("a").connect([&](const char*) { ++a_slots_run; });
  for (int i = 0; i < 50; ++i) vars.register_vars(true);
  // Each register_vars notifies a once; the field stays right.
  EXPECT_EQ(a_slots_run, 50);
  vars.set_int_var("a", 8);
  EXPECT_EQ(vars.a, 8);
  // One slot is the field's, the other the counter above; binding again without replacing would
  // add a slot in each of the 50 rounds.
  EXPECT_EQ(vars.get_variable_signal("a").size(), 2u);
}

TEST_F(GlobalVarsTest, RegisterVarsWithoutValues) {
  BoundVars vars;
  vars.set_int_var("extra", 1);
  vars.register_vars(false);
  EXPECT_EQ(vars.get_var_count(), 0);
  // Four core variables and the four bound ones; "extra" had no VAR entry and went with the
  // current values.
  EXPECT_EQ(vars.get_var_count(GlobalVars::VAR), 8);
  EXPECT_EQ(vars.config_version, 0);
  EXPECT_EQ(vars.get_int_var("config_version", GlobalVars::VAR), 1);
}

}  // namespace
}  // namespace global_vars_test
