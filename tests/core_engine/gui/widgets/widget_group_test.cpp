/*
 * Checks that a group keeps at most one member active and stays correct as members and groups come
 * and go. The group base class reads and writes a member's state only through two virtual methods,
 * here backed by a public flag, so the tests can set or inspect that state behind the group's
 * back. The last tests turn on the order of destruction.
 */
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/widget_group.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// A member showing its state as a flag.
class FlagWidget : public Widget {
 public:
  bool flag = false;
};

// The concrete group: a member's state is its flag.
class FlagGroup : public WidgetGroup {
 public:
  // The cast is unchecked, so every widget handed to a FlagGroup, stranger or member, has to be a
  // FlagWidget.
  bool is_widget_active(Widget* widget) override { return static_cast<FlagWidget*>(widget)->flag; }
  void set_widget_active(Widget* widget, bool active) override {
    static_cast<FlagWidget*>(widget)->flag = active;
  }
};

using WidgetGroupTest = WidgetTest;

std::vector<bool> flags(const std::vector<FlagWidget*>& members) {
  std::vector<bool> out;
  for (const FlagWidget* w : members) out.push_back(w->flag);
  return out;
}

TEST_F(WidgetGroupTest, ChangeActiveWidgetLeavesOnlyItSet) {
  FlagGroup group;
  FlagWidget a, b, c;
  for (FlagWidget* w : {&a, &b, &c}) group.add_widget(w);
  ASSERT_EQ(group.get_widget_count(), 3);
  EXPECT_EQ(group.get_selected_widget(), nullptr);

  // Two flags are set without telling the group, so the change has to clear every other member and
  // not just one it remembers as active.
  a.flag = true;
  c.flag = true;
  group.change_active_widget(&b);
  EXPECT_EQ(flags({&a, &b, &c}), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(group.get_selected_widget(), &b);
  // Already active: it stays so.
  group.change_active_widget(&b);
  EXPECT_EQ(flags({&a, &b, &c}), (std::vector<bool>{false, true, false}));

  // A stranger is set without joining.
  FlagWidget stranger;
  // The members are cleared even though the new widget isn't one of them. The selected widget is
  // looked for among members, so the result is null while the stranger's flag is set.
  group.change_active_widget(&stranger);
  EXPECT_TRUE(stranger.flag);
  EXPECT_EQ(flags({&a, &b, &c}), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(group.get_widget_count(), 3);
  EXPECT_EQ(group.get_selected_widget(), nullptr);
  group.change_active_widget(nullptr);
  EXPECT_EQ(group.get_selected_widget(), nullptr);
}

// A group of one acts as a toggle: activating the active member turns it off. With three members,
// as in the test before, it stays on.
TEST_F(WidgetGroupTest, LoneMemberFlips) {
  FlagGroup group;
  FlagWidget only;
  group.add_widget(&only);
  group.change_active_widget(&only);
  EXPECT_TRUE(only.flag);
  EXPECT_EQ(group.get_selected_widget(), &only);
  group.change_active_widget(&only);
  EXPECT_FALSE(only.flag);
  EXPECT_EQ(group.get_selected_widget(), nullptr);
}

TEST_F(WidgetGroupTest, MembershipCounts) {
  FlagGroup group;
  FlagWidget a, stranger;
  group.add_widget(&a);
  // A duplicate is ignored. So are the removal of a widget that isn't a member and the adding of
  // null further down.
  group.add_widget(&a);
  EXPECT_EQ(group.get_widget_count(), 1);
  group.remove_widget(&stranger);
  EXPECT_EQ(group.get_widget_count(), 1);
  group.remove_widget(&a);
  EXPECT_EQ(group.get_widget_count(), 0);
  group.remove_widget(&a);
  EXPECT_EQ(group.get_widget_count(), 0);
  group.add_widget(nullptr);
  EXPECT_EQ(group.get_widget_count(), 0);
}

TEST_F(WidgetGroupTest, DestroyedMemberLeavesTheGroup) {
  FlagGroup group;
  FlagWidget kept;
  group.add_widget(&kept);
  {
    auto gone = std::make_unique<FlagWidget>();
    group.add_widget(gone.get());
    // Removed and added again: one connection, not two.
    group.remove_widget(gone.get());
    group.add_widget(gone.get());
    EXPECT_EQ(group.get_widget_count(), 2);
  }
  // The destroyed widget has left by itself, and exactly one entry went with it.
  EXPECT_EQ(group.get_widget_count(), 1);
  // Walks the members, which would touch the freed one (ASan).
  group.change_active_widget(&kept);
  EXPECT_TRUE(kept.flag);
  EXPECT_EQ(group.get_selected_widget(), &kept);
}

TEST_F(WidgetGroupTest, GroupDiesBeforeItsMembers) {
  FlagWidget a;
  {
    // The group's scope ends inside the test while a lives on. a is destroyed only after SUCCEED,
    // so the real check happens as the test function returns.
    FlagGroup group;
    group.add_widget(&a);
  }
  // The member's destruction must not reach the dead group (ASan).
  SUCCEED();
}

TEST_F(WidgetGroupTest, DestroyingAReferencedGroupWarns) {
  FlagWidget a;
  auto* group = new FlagGroup();
  group->add_widget(&a);
  // Pretends that two references are still held, so that deleting the group has something to
  // report.
  group->ref_count = 2;
  delete group;
  const std::vector<std::string> logged = lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "IManagedObject|1|Destroyed resource still has 2 references");
}

}  // namespace
