/*
 * Drives focus, modality and tooltips through small widget trees and checks who holds what
 * afterwards. Plain widgets are hung under the fixture's `screen`, and where focus is involved
 * `screen` is made the dispatcher's top level before anything grabs it. Results are read back
 * through the widgets' own queries, the signals they emit and the lines they log. Log checks drain
 * the logger first, because each read empties it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

using WidgetFocusTest = WidgetTest;

// Records focus changes of the widgets it watches, by name.
struct FocusLog {
  // The handlers capture `this`, so the log has to stay at one address while a watched widget can
  // still emit. The name is copied into each closure and need not outlive the call.
  void watch(Widget& w, const std::string& name) {
    w.focus_in.connect([this, name] { events.push_back("in " + name); });
    w.focus_out.connect([this, name] { events.push_back("out " + name); });
  }
  std::vector<std::string> events;
};

TEST_F(WidgetFocusTest, FocusMovesBetweenCousinsThroughTheirFocusableAncestors) {
  Widget a, a1, a2, b, b1, b2;
  screen->add_child(&a);
  a.add_child(&a1);
  a1.add_child(&a2);
  screen->add_child(&b);
  b.add_child(&b1);
  b1.add_child(&b2);
  // b1 is left out on purpose: focus rising from b2 has to pass over it and still reach b.
  for (Widget* w : {&a, &a1, &a2, &b, &b2}) w->set_allow_focus(true);
  dispatcher->set_toplevel_widget(screen.get());
  FocusLog log;
  log.watch(a, "a");
  log.watch(a1, "a1");
  log.watch(a2, "a2");
  log.watch(b, "b");
  log.watch(b1, "b1");
  log.watch(b2, "b2");
  // The grabbing widget is told first, then its focusable ancestors from the nearest outwards.
  a2.grab_focus();
  EXPECT_EQ(log.events, (std::vector<std::string>{"in a2", "in a1", "in a"}));
  log.events.clear();
  // The old branch is told completely, deepest first, before the new branch hears anything. b1
  // gets no event because it doesn't allow focus.
  b2.grab_focus();
  EXPECT_EQ(log.events, (std::vector<std::string>{"out a2", "out a1", "out a", "in b2", "in b"}));
  EXPECT_TRUE(b2.has_focus());
  EXPECT_TRUE(b.has_focus());
  EXPECT_FALSE(b1.has_focus());
  EXPECT_FALSE(a.has_focus());
  // poll_focus names the tree's current holder, whichever widget is asked. Further down, b2
  // answers b and a answers the screen.
  EXPECT_EQ(b2.poll_focus(), &b2);

  // Destroying the holder hands the focus to its nearest focusable ancestor.
  auto c = std::make_unique<Widget>();
  c->set_allow_focus(true);
  // c hangs below b1, which refuses focus, so its destruction has to look one level further up, to
  // b.
  b1.add_child(c.get());
  c->grab_focus();
  c.reset();
  EXPECT_EQ(b2.poll_focus(), &b);
  // The flag is cleared before the release so that b is no longer a candidate itself; the focus
  // then climbs to the screen.
  b.set_allow_focus(false);
  b.release_focus();
  EXPECT_EQ(a.poll_focus(), screen.get());
}

// Cycling happens among the children of the ring. Forward from w1 it skips the disabled w2, enters
// group to find inner, goes on to w3 and wraps back to w1. The group doesn't take focus itself.
TEST_F(WidgetFocusTest, CycleFocusWrapsSkipsDisabledAndDescends) {
  Widget ring, w1, w2, group, inner, w3;
  ring.set_can_cycle_focus(true);
  screen->add_child(&ring);
  for (Widget* w : {&w1, &w2, &group, &w3}) ring.add_child(w);
  group.add_child(&inner);
  for (Widget* w : {&w1, &w2, &inner, &w3}) w->set_allow_focus(true);
  w2.disable();
  dispatcher->set_toplevel_widget(screen.get());
  w1.grab_focus();
  ASSERT_TRUE(w1.cycle_focus(true));
  EXPECT_EQ(screen->poll_focus(), &inner);
  // inner is the only child of group, so the step has to leave the group and continue with the
  // ring's next child, w3.
  ASSERT_TRUE(inner.cycle_focus(true));
  EXPECT_EQ(screen->poll_focus(), &w3);
  ASSERT_TRUE(w3.cycle_focus(true));
  EXPECT_EQ(screen->poll_focus(), &w1);
  // With false the direction turns round: w1 is the first child, so going back wraps to the last,
  // w3.
  ASSERT_TRUE(w1.cycle_focus(false));
  EXPECT_EQ(screen->poll_focus(), &w3);
  // loose hangs on the screen beside the ring, not in it, and the call reports that it moved
  // nothing.
  Widget loose;
  screen->add_child(&loose);
  EXPECT_FALSE(loose.cycle_focus(true));
}

TEST_F(WidgetFocusTest, ModalStack) {
  Widget first, second;
  screen->add_child(&first);
  screen->add_child(&second);
  int gained = 0;
  first.modal_gained.connect([&] { ++gained; });
  first.get_modal();
  // A newer modal widget goes on the back of the stack; the older one stays in it and still counts
  // as modal.
  second.get_modal();
  EXPECT_EQ(gained, 1);
  EXPECT_TRUE(first.poll_modal());
  EXPECT_TRUE(dispatcher->modal_active());
  EXPECT_EQ(dispatcher->get_modal_stack(), (std::vector<Widget*>{&first, &second}));
  logger.take();
  // The current modal widget is the one at the back. first sits at index 0 under second, so its
  // release is out of order: it is still removed, but with a warning. second is then alone and
  // releases silently.
  first.release_modal();
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "Event Import SDL|" + std::to_string(Logger::WARNING) +
                         "|Widget that lost modal is not at the begining of the modal stack\n"});
  EXPECT_EQ(dispatcher->get_modal_stack(), std::vector<Widget*>{&second});
  second.release_modal();
  EXPECT_FALSE(dispatcher->modal_active());
  EXPECT_TRUE(lines().empty());
}

TEST_F(WidgetFocusTest, AttributesAndTooltips) {
  Widget grand, parent, child;
  screen->add_child(&grand);
  grand.add_child(&parent);
  parent.add_child(&child);
  dispatcher->set_toplevel_widget(screen.get());

  child.set_allow_focus(true);
  child.grab_focus();
  int hidden = 0;
  child.hidden.connect([&] { ++hidden; });
  child.hide();
  EXPECT_FALSE(child.has_focus());
  EXPECT_EQ(hidden, 1);

  // is_enabled takes the ancestors into account: disabling grand turns child off without touching
  // child's own setting, so enabling grand brings it back.
  grand.disable();
  EXPECT_FALSE(child.is_enabled());
  grand.enable();
  EXPECT_TRUE(child.is_enabled());

  child.set_input_mode("discard");
  // The capitalised word is not taken as a mode, and the discard set just before stays in force.
  child.set_input_mode("Process");
  EXPECT_EQ(child.get_input_mode(), Widget::INPUT_DISCARD);
  child.set_skip_on_input(false);
  EXPECT_FALSE(child.get_skip_on_input());

  // CURSOR_PARENT defers to the parent, so the lookup climbs three levels before it finds a real
  // mode on the screen.
  screen->set_cursor_mode(CURSOR_TEXT);
  grand.set_cursor_mode(CURSOR_PARENT);
  parent.set_cursor_mode(CURSOR_PARENT);
  child.set_cursor_mode(CURSOR_PARENT);
  EXPECT_EQ(child.get_cursor_mode(), CURSOR_TEXT);

  grand.set_tooltip("grand text");
  EXPECT_EQ(child.find_tooltip(), "grand text");
  // The merge goes entry by entry: the child's own text hides grand's, while level, which only
  // grand has, still comes through.
  grand.get_tooltip_data().set_int_var("level", 1);
  child.set_tooltip("own text");
  const DynamicDataStruct merged = child.merged_tooltip_data();
  EXPECT_EQ(merged.get_str_var("text"), "own text");
  EXPECT_EQ(merged.get_int_var("level"), 1);
  child.set_tooltip("");
  EXPECT_TRUE(child.get_tooltip_data().empty());
  parent.set_tooltips_enabled(false);
  EXPECT_FALSE(child.are_tooltips_enabled());

  int updates = 0;
  grand.update.connect([&] { ++updates; });
  // The notification travels up through parent and reaches grand once.
  child.notify_update();
  EXPECT_EQ(updates, 1);

  logger.take();
  // A second instance logs an error and takes nothing over: the first stays the global instance
  // and the renderer's input manager.
  TestEventImport second;
  EXPECT_EQ(lines(),
            std::vector<std::string>{"Event Import|" + std::to_string(Logger::ERROR_MINOR) +
                                     "|Multiple instances of EventImport\n"});
  EXPECT_EQ(EventImportBase::get_instance(), dispatcher.get());
  EXPECT_EQ(renderer->input_manager, dispatcher.get());
}

TEST_F(WidgetFocusTest, DestroyedTooltipWidgetIsForgotten) {
  auto tip = std::make_unique<Widget>();
  TooltipRegistry& registry = dispatcher->get_tooltip_registry();
  // One widget may be registered under several names. Its signal belongs to the widget, so a
  // handler connected through the pointer is also reached through "fancy".
  registry.register_widget(tip.get(), "default");
  registry.register_widget(tip.get(), "fancy");
  bool asked = false;
  registry.get_signal(tip.get()).connect([&](DynamicDataStruct*, bool) {
    asked = true;
    return true;
  });
  Widget a, b;
  // a has named no tooltip widget and falls back to the one registered as "default".
  EXPECT_EQ(a.get_tooltip_widget(), tip.get());
  b.set_tooltip_widget("fancy");
  EXPECT_EQ(b.get_tooltip_widget(), tip.get());
  DynamicDataStruct record;
  EXPECT_TRUE(registry.get_signal("fancy").emit(&record, true));
  EXPECT_TRUE(asked);
  // Destroying the widget has to clear both of its names, or a and b would be handed a dangling
  // pointer.
  tip.reset();
  EXPECT_EQ(a.get_tooltip_widget(), nullptr);
  EXPECT_EQ(b.get_tooltip_widget(), nullptr);
  EXPECT_EQ(registry.find("default"), nullptr);
  EXPECT_EQ(registry.find("fancy"), nullptr);
  // An unregistered name shares the absent widget's one signal.
  EXPECT_EQ(&registry.get_signal("never"), &registry.get_signal("other"));
  // With no handler connected, emit reports false; above, it passed on the handler's true.
  EXPECT_FALSE(registry.get_signal("never").emit(&record, true));
  EXPECT_FALSE(registry.unregister_widget("missing"));
}

}  // namespace
