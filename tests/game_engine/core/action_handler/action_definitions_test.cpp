/*
 * Checks how an ActionHandler stores definitions, numbers them and signals changes, without a Lua
 * state. The tests drive the handler of the ActionHandlerTest fixture, whose constructor connects
 * recorders to both signals; take_signals() and logged() hand over what has gathered and empty it,
 * so a check sees just what happened since the one before. Two numberings are compared: the index
 * kept with an action, and the table from index to name that get_action_name() reads. They can
 * disagree after a removal or a server's record.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "tests/game_engine/core/action_handler/action_handler_fixture.h"

namespace {

// One step on the handler: what it does, the signals it emits and the
// warnings it logs.
struct DefinitionStep {
  const char* what;
  std::function<void(ActionHandler&)> run;
  // The comparison is exact, so an empty list means the step must emit nothing.
  std::vector<std::string> signals;
  std::vector<std::string> warnings;
};

// The steps run in order on one handler, so each builds on the ones before it and moving one
// changes the expected indices.
TEST_F(ActionHandlerTest, DefinitionsEmitTheirSignalsAndNumberTheActions) {
  const std::vector<DefinitionStep> steps = {
      {"walk",
       [](ActionHandler& h) { h.add_action("walk", "move/", 3, 4, 1, 50); },
       {"added:walk"},
       {}},
      {"walk again",
       [](ActionHandler& h) { h.add_action("walk", "other/", 9, 9, 2, 9, 1); },
       {"added:walk"},
       {"Action Handler: Trying to add already existing action: walk\n"}},
      {"A and B",
       [](ActionHandler& h) {
         // With walk listed the count is 1, so A gets index 1 and B gets 2. Removing A brings the
         // count from 3 back to 2, which C is then given.
         h.add_action("A", "", 0, 0, -1, 0);
         h.add_action("B", "", 0, 0, -1, 0);
       },
       {"added:A", "added:B"},
       {}},
      {"unknown removal", [](ActionHandler& h) { h.remove_action("nobody"); }, {}, {}},
      {"A removed", [](ActionHandler& h) { h.remove_action("A"); }, {"removed:A"}, {}},
      {"C", [](ActionHandler& h) { h.add_action("C", "", 0, 0, -1, 0); }, {"added:C"}, {}},
      {"fast walk", [](ActionHandler& h) { h.set_fast_action("walk"); }, {}, {}},
      {"fast unknown",
       [](ActionHandler& h) { h.set_fast_action("fly"); },
       {},
       {"Action Handler: Trying to set fast action with non existing action: fly\n"}},
  };
  for (const DefinitionStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.run(handler);
    EXPECT_EQ(take_signals(), step.signals);
    EXPECT_EQ(logged(Logger::WARNING), step.warnings);
  }

  // The first definition of walk stays, made fast.
  const ActionInfo* walk = handler.get_action("walk");
  // The checks below dereference the pointer, so the test has to stop here when it is null.
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->path, "move/");
  EXPECT_EQ(walk->name, "walk");
  EXPECT_EQ(walk->interval, 3);
  EXPECT_EQ(walk->duration, 4);
  EXPECT_EQ(walk->state_category, 1);
  EXPECT_EQ(walk->state_priority, 50);
  EXPECT_EQ(walk->speed, 1);
  // The repeated add passed 1 as its flags; the 0 shows that it did not reach the stored
  // definition.
  EXPECT_EQ(walk->flags, 0);
  EXPECT_EQ(walk->kind, ActionInfo::kScriptKind);
  EXPECT_EQ(walk->provider, nullptr);

  // The index is the count before the addition: C takes A's old place 1
  // after B's, so two actions share it.
  EXPECT_EQ(handler.get_action_index("walk"), 0);
  EXPECT_EQ(handler.get_action_index("B"), 2);
  EXPECT_EQ(handler.get_action_index("C"), 2);
  EXPECT_EQ(handler.get_action_index("A"), -1);
  // A removal does not touch the table from index to name: 1 still gives A, though A itself has no
  // index any more, and at 2 the later C has replaced B.
  EXPECT_EQ(std::string(handler.get_action_name(1)), "A");
  EXPECT_EQ(std::string(handler.get_action_name(2)), "C");
  EXPECT_TRUE(handler.is_action_in_list("C"));
  EXPECT_FALSE(handler.is_action_in_list("A"));
  EXPECT_EQ(handler.get_action(nullptr), nullptr);

  // One integer per action under its name.
  DynamicDataStruct indices = handler.get_action_indices();
  EXPECT_EQ(indices.get_var_count(), 3u);
  EXPECT_EQ(indices.get_var_type("walk"), DynamicDataStruct::T_INT);
  EXPECT_EQ(indices.get_int_var("walk"), 0);
  EXPECT_EQ(indices.get_int_var("B"), 2);
  EXPECT_EQ(indices.get_int_var("C"), 2);

  handler.clear_action_list();
  std::vector<std::string> removed = take_signals();
  // Sorted first, so that the check does not depend on the order in which clearing removes the
  // actions.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"removed:B", "removed:C", "removed:walk"}));
  EXPECT_EQ(handler.get_action_count(), 0u);
  EXPECT_TRUE(handler.get_action_indices().empty());
}

// B keeps index 1 when A goes, while the count drops from 2 to 1. C is therefore given 1 as well,
// and its name takes over that entry of the table.
TEST_F(ActionHandlerTest, RemovingTheSecondOfTwoGivesTheNextOneItsIndex) {
  handler.add_action("A", "", 0, 0, -1, 0);
  handler.add_action("B", "", 0, 0, -1, 0);
  EXPECT_EQ(handler.get_action_index("A"), 0);
  EXPECT_EQ(handler.get_action_index("B"), 1);
  handler.remove_action("A");
  handler.add_action("C", "", 0, 0, -1, 0);
  EXPECT_EQ(handler.get_action_index("C"), 1);
  EXPECT_EQ(std::string(handler.get_action_name(1)), "C");
  // Removal leaves the numbering alone.
  EXPECT_EQ(std::string(handler.get_action_name(0)), "A");
}

TEST_F(ActionHandlerTest, TheServersNumberingReplacesOnlyTheIndicesItNames) {
  handler.add_action("walk", "", 0, 0, -1, 0);
  handler.add_action("run", "", 0, 0, -1, 0);
  DynamicDataStruct record;
  record.set_int_var("walk", 7);
  record.set_int_var(-1000, 9);
  handler.set_action_indices(record);
  EXPECT_EQ(std::string(handler.get_action_name(7)), "walk");
  // A numbered variable stores an empty name.
  EXPECT_EQ(std::string(handler.get_action_name(9)), "");
  EXPECT_EQ(std::string(handler.get_action_name(1)), "run");
  EXPECT_EQ(std::string(handler.get_action_name(0)), "walk");
  // Unknown and negative indices give an empty string rather than null, which std::string could
  // not be built from.
  EXPECT_EQ(std::string(handler.get_action_name(12345)), "");
  EXPECT_EQ(std::string(handler.get_action_name(-1)), "");
  // The definitions keep their own index.
  EXPECT_EQ(handler.get_action_index("walk"), 0);
}

// A null name and a null path are both stored as empty strings, so looking up "" finds the action;
// only the index record uses the placeholder name.
TEST_F(ActionHandlerTest, AnActionWithoutANameIsListedAsNull) {
  handler.add_action(nullptr, nullptr, 0, 0, -1, 0);
  EXPECT_TRUE(handler.is_action_in_list(""));
  EXPECT_EQ(handler.get_action("")->path, "");
  const DynamicDataStruct indices = handler.get_action_indices();
  EXPECT_TRUE(indices.is_var("<NULL>"));
  EXPECT_EQ(take_signals(), std::vector<std::string>{"added:"});
}

TEST_F(ActionHandlerTest, DestroyingTheHandlerRemovesItsActionsWithTheirSignals) {
  // Declared outside the block because the connected function holds it by reference and is still
  // called while own is being destroyed.
  std::vector<std::string> removed;
  {
    ActionHandler own;
    own.action_removed.connect([&](std::string name) { removed.push_back(name); });
    own.add_action("a", "", 0, 0, -1, 0);
    own.add_action("b", "", 0, 0, -1, 0);
  }
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
