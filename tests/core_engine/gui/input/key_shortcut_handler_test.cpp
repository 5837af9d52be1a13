/*
 * Checks that a handler attached to a widget fires matching shortcuts for keys on their way to the
 * focused child. The fixture puts a focused child inside a parent, logs the key presses that reach
 * the child and counts activations of one control shortcut. The tests send keys through the
 * dispatcher and compare both records; a shortcut that fires keeps the key out of the child's log.
 * The last test exercises a shortcut holder alone, without widgets.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/input/connection_holder.h"
#include "core_engine/gui/input/key_shortcut_handler.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

constexpr uint16_t kKeyTab = 9;

class KeyShortcutTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    place(*screen, parent, 0, 0, 300, 300);
    place(parent, child, 10, 10, 100, 20);
    child.set_allow_focus(true);
    child.grab_focus();
    // Returning false leaves the key unclaimed, so in the case table key() yields true just when
    // the shortcut fired.
    child.key_press.connect([this](Event::Key* k) {
      child_keys.push_back(k->code);
      return false;
    });
    tab.code = kKeyTab;
    tab.control = true;
    tab.set(tab.activated.connect([this] { ++fired; }));
  }
  ModifierStatus control() const {
    ModifierStatus m;
    m.control = true;
    return m;
  }

  Widget parent;
  Widget child;
  ConnectionHolder tab;
  int fired = 0;
  std::vector<int> child_keys;
};

TEST_F(KeyShortcutTest, FiresOnAPressWithTheModifiersBeforeTheFocusedChild) {
  KeyShortcutHandler handler(&parent);
  handler.add_shortcut(&tab);
  struct Case {
    const char* name;
    bool down;
    ModifierStatus mod;
    int fired;
    std::vector<int> child_keys;
  };
  ModifierStatus control_shift = control();
  control_shift.shift = true;
  // The modifiers must match exactly: control with shift is not control, and the key goes on to
  // the child. The release leaves the child's log empty too, as that records presses only.
  const std::vector<Case> cases = {
      {"control", true, control(), 1, {}},
      {"no control", true, {}, 0, {kKeyTab}},
      {"control and shift", true, control_shift, 0, {kKeyTab}},
      {"release", false, control(), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired = 0;
    child_keys.clear();
    EXPECT_EQ(key(kKeyTab, c.down, c.mod), c.fired != 0);
    EXPECT_EQ(fired, c.fired);
    EXPECT_EQ(child_keys, c.child_keys);
  }
}

TEST_F(KeyShortcutTest, EqualShortcutsAllFireAndAreRemovedTogether) {
  KeyShortcutHandler handler(&parent);
  ConnectionHolder twin;
  twin.code = kKeyTab;
  twin.control = true;
  int twin_fired = 0;
  twin.set(twin.activated.connect([&] { ++twin_fired; }));
  ConnectionHolder other;
  other.code = kKeyTab;
  other.control = true;
  other.extra = true;
  EXPECT_TRUE(tab == twin);
  EXPECT_FALSE(tab == other);
  handler.add_shortcut(&tab);
  handler.add_shortcut(&twin);
  handler.add_shortcut(&other);
  key(kKeyTab, true, control());
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(twin_fired, 1);

  // Both equal entries go; the one told apart by the further flag stays.
  ConnectionHolder probe;
  probe.code = kKeyTab;
  probe.control = true;
  // Removal goes by equality, not by address: probe was never added, yet tab and twin both leave
  // the list.
  handler.remove_shortcut(&probe);
  EXPECT_EQ(handler.get_shortcuts(), std::vector<ConnectionHolder*>{&other});
}

TEST_F(KeyShortcutTest, AttachingMovesTheHandlerAndTheSameWidgetChangesNothing) {
  KeyShortcutHandler handler(nullptr);
  handler.add_shortcut(&tab);
  key(kKeyTab, true, control());
  EXPECT_EQ(fired, 0);
  handler.attach(&parent);
  // If the second attach hooked the widget again, the press below would count 2 instead of 1.
  handler.attach(&parent);
  key(kKeyTab, true, control());
  EXPECT_EQ(fired, 1);
  // Attached to the child's sibling: the child's keys pass by.
  Widget sibling;
  place(*screen, sibling, 400, 0, 10, 10);
  handler.attach(&sibling);
  key(kKeyTab, true, control());
  EXPECT_EQ(fired, 1);
  // The focused widget itself can be watched as well as its parent, so fired goes from 1 to 2.
  handler.attach(&child);
  key(kKeyTab, true, control());
  EXPECT_EQ(fired, 2);
}

TEST_F(KeyShortcutTest, TheHandlerAndTheShortcutsOutliveEachOther) {
  {
    KeyShortcutHandler handler(&parent);
    handler.add_shortcut(&tab);
  }
  key(kKeyTab, true, control());
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(child_keys, std::vector<int>{kKeyTab});

  // The watched widget may die first; the handler can still be moved.
  auto doomed = std::make_unique<Widget>();
  KeyShortcutHandler handler(doomed.get());
  handler.add_shortcut(&tab);
  doomed.reset();
  Event e;
  e.type = KEY;
  e.key.code = kKeyTab;
  e.key.pressed = true;
  e.key.mod = control();
  // With the widget gone, the event is handed straight to the handler, which still fires the
  // shortcut.
  EXPECT_TRUE(handler.input(&e));
  EXPECT_EQ(fired, 1);
  handler.attach(&parent);
  EXPECT_EQ(handler.get_widget(), &parent);
}

TEST(ConnectionHolderTest, SetForgetsWithoutDisconnecting) {
  ConnectionHolder holder;
  EXPECT_FALSE(holder.get_connection().has_value());
  EXPECT_EQ(holder.code, 0);
  int first = 0;
  int second = 0;
  holder.set(holder.activated.connect([&] { ++first; }));
  // The second set() replaces the stored connection but leaves the first handler connected, so one
  // emit runs both.
  holder.set(holder.activated.connect([&] { ++second; }));
  holder.activated.emit();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  ASSERT_TRUE(holder.get_connection().has_value());
  // Cuts the stored, second connection: the next emit takes first to 2 while second stays at 1.
  holder.handler_connection->disconnect();
  holder.activated.emit();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

}  // namespace
