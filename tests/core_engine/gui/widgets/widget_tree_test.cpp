/*
 * Builds small widget trees by hand and checks how adding, reordering, destroying and attaching
 * change parents, children, draw areas and the log. A refused add_child returns true, so set-up
 * steps assert false and refusals expect true. The other evidence is the log: lines() hands back
 * what was logged since its last call, so a bare call drops earlier output before a step whose
 * messages are compared. Ownership matters throughout, because many widgets live on the stack and
 * must not be deleted by a parent.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Expected messages hold widget addresses, which are known at run time only. The %p form differs
// between platforms, so the text must be built here and not written out.
std::string address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

const std::string kSevere = "|" + std::to_string(Logger::ERROR_SEVERE) + "|";
const std::string kMinor = "|" + std::to_string(Logger::ERROR_MINOR) + "|";
// Built from kSevere, so it must stay below it: globals in one source file are initialised in the
// order they are defined.
const std::string kCyclic =
    "Widget Container" + kSevere +
    "ERROR BUILDING YOUR GUI! you are adding a widget twice to the tree in a cyclic way!\n";

using WidgetTreeTest = WidgetTest;

TEST_F(WidgetTreeTest, RefusedAddsLogAndLeaveTheChildren) {
  Widget parent;
  Widget child;
  Widget grandchild;
  ASSERT_FALSE(parent.add_child(&child));
  ASSERT_FALSE(child.add_child(&grandchild));
  lines();
  struct Case {
    const char* name;
    Widget* to;
    Widget* added;
    std::string line;
  };
  // The cases run on the chain parent > child > grandchild. Adding parent to grandchild would
  // close that chain into a loop, and adding child to itself is the shortest such loop.
  const Case cases[] = {
      {"null", &parent, nullptr,
       "Widget Container" + kSevere + "Trying to add a null widget, returning...\n"},
      {"twice", &parent, &child,
       "Widget Container" + kSevere +
           "ERROR BUILDING YOUR GUI! you are adding the same widget \"Widget\"(" + address(&child) +
           ") to widget \"Widget\"(" + address(&parent) + ") twice!\n"},
      {"an ancestor", &grandchild, &parent, kCyclic},
      {"itself", &child, &child, kCyclic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.to->add_child(c.added));
    EXPECT_EQ(lines(), std::vector<std::string>{c.line});
    // The tree is shared by the cases, so these counts also show that a refusal leaves it intact
    // for the next one.
    EXPECT_EQ(parent.get_child_count(), 1);
    EXPECT_EQ(child.get_child_count(), 1);
    EXPECT_EQ(grandchild.get_child_count(), 0);
  }
  // Scripts reach set_parent: a descendant is refused as a parent.
  parent.set_parent(&grandchild);
  EXPECT_EQ(lines(), std::vector<std::string>{kCyclic});
  EXPECT_EQ(parent.get_parent(), nullptr);
  Widget other;
  grandchild.set_parent(&other);
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "GUI" + kSevere + "Trying to reparent widget! run unparent() first!\n"});
  EXPECT_EQ(grandchild.get_parent(), &child);
  // A child of another parent is not put into a second list.
  EXPECT_TRUE(other.add_child(&grandchild));
  EXPECT_EQ(other.get_child_count(), 0);
  lines();
}

// Children are kept with higher priority first, and in order of arrival within one priority. c
// gets its priority before it has a parent, so add_child itself must place it ahead of a and b.
TEST_F(WidgetTreeTest, PrioritiesOrderChildrenStably) {
  Widget parent;
  Widget a, b, c, d;
  parent.add_child(&a);
  parent.add_child(&b);
  c.change_priority(PRIORITY_HIGH);
  parent.add_child(&c);
  parent.add_child(&d);
  auto order = [&] {
    std::vector<Widget*> out;
    for (int i = 0; i < parent.get_child_count(); ++i) out.push_back(parent.get_child(i));
    return out;
  };
  EXPECT_EQ(order(), (std::vector<Widget*>{&c, &a, &b, &d}));
  // A changed priority puts the widget at the end of its new group: b lands behind c, yet ahead of
  // a and d.
  b.change_priority(PRIORITY_HIGH);
  EXPECT_EQ(order(), (std::vector<Widget*>{&c, &b, &a, &d}));
  // raise() moves a widget to the front of its own group, so d passes a but stays behind c and b.
  d.raise();
  EXPECT_EQ(order(), (std::vector<Widget*>{&c, &b, &d, &a}));
  b.raise();
  EXPECT_EQ(order(), (std::vector<Widget*>{&b, &c, &d, &a}));
  lines();
  // With four children the valid indices are 0 to 3; one index on either side gives null and one
  // log line.
  EXPECT_EQ(parent.get_child(-1), nullptr);
  EXPECT_EQ(parent.get_child(4), nullptr);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Widget Container" + kMinor + "Requested unexisting child\n",
                         "Widget Container" + kMinor + "Requested unexisting child\n"}));
  Widget stranger;
  parent.remove_child(&stranger);
  EXPECT_EQ(lines(), std::vector<std::string>{"Widget Container" + kMinor +
                                              "Attempt to remove an unexistent child Widget\n"});
  EXPECT_EQ(parent.get_child_count(), 4);
}

TEST_F(WidgetTreeTest, DestroyingAParentDeletesOnlyTheChildrenItOwns) {
  // Outlives every widget of the test.
  std::vector<Widget*> gone;
  auto grandparent = std::make_unique<Widget>();
  auto* parent = new Widget();
  parent->set_parent_deletes();
  auto* owned = new Widget();
  owned->set_parent_deletes();
  // On the stack and without set_parent_deletes: a delete by the parent would hit memory that was
  // not allocated with new.
  Widget kept;
  Widget cousin;
  grandparent->add_child(parent);
  grandparent->add_child(&cousin);
  parent->add_child(owned);
  parent->add_child(&kept);
  Widget cousin_child;
  cousin.add_child(&cousin_child);
  EXPECT_EQ(Widget::common_parent(owned, &cousin_child), grandparent.get());
  // A widget counts among its own ancestors here, so the answer is parent and not grandparent.
  EXPECT_EQ(Widget::common_parent(owned, parent), parent);
  Widget stranger;
  EXPECT_EQ(Widget::common_parent(owned, &stranger), nullptr);
  EXPECT_EQ(Widget::collect_descendants(grandparent.get()).size(), 5u);

  auto note = [&](Widget* w) { gone.push_back(w); };
  parent->destroyed.connect(note);
  owned->destroyed.connect(note);
  kept.destroyed.connect(note);
  grandparent.reset();
  // The pointers are compared but not followed, since both widgets are gone. The order shows that
  // a parent emits destroyed before its owned children do.
  EXPECT_EQ(gone, (std::vector<Widget*>{parent, owned}));
  EXPECT_EQ(kept.get_parent(), nullptr);
  EXPECT_EQ(kept.get_toplevel(), &kept);
  EXPECT_EQ(cousin.get_parent(), nullptr);
  EXPECT_EQ(cousin_child.get_toplevel(), &cousin);
}

TEST_F(WidgetTreeTest, DrawAreasFollowTheTree) {
  Widget box;
  box.set_pos(10, 20);
  box.set_offset(1, 2);
  Widget inner;
  inner.set_pos(3, 4);
  inner.set_clip_content(true);
  box.add_child(&inner);
  // Adding to a parent that is not on a screen creates no draw area; attaching box later gives one
  // to the whole branch.
  EXPECT_EQ(inner.get_draw_area(), nullptr);
  screen->add_child(&box);
  ASSERT_NE(box.get_draw_area(), nullptr);
  ASSERT_NE(inner.get_draw_area(), nullptr);
  EXPECT_EQ(box.get_draw_area()->get_parent(), screen->get_draw_area());
  EXPECT_EQ(inner.get_draw_area()->get_parent(), box.get_draw_area());
  // Position plus offset: 10 + 1 = 11 and 20 + 2 = 22. The inner widget then adds its own
  // position, 11 + 3 = 14 and 22 + 4 = 26.
  EXPECT_EQ(box.get_draw_area()->get_x(), 11);
  EXPECT_EQ(box.get_draw_area()->get_y(), 22);
  EXPECT_EQ(inner.get_global_x(), 14);
  EXPECT_EQ(inner.get_global_y(), 26);
  EXPECT_TRUE(inner.get_draw_area()->is_clipping());
  EXPECT_FALSE(box.get_draw_area()->is_clipping());
  EXPECT_EQ(inner.get_toplevel(), screen.get());

  // The dispatcher now points into the branch about to leave. Unparenting box must drop these
  // pointers for its descendants too, as inner is one of them.
  dispatcher->set_pointer_widgets(&inner, &inner, &box);
  box.unparent();
  EXPECT_EQ(box.get_draw_area(), nullptr);
  EXPECT_EQ(inner.get_draw_area(), nullptr);
  EXPECT_TRUE(screen->get_draw_area()->get_children().empty());
  EXPECT_EQ(dispatcher->get_pressed(), nullptr);
  EXPECT_EQ(dispatcher->get_hovered(), nullptr);
  EXPECT_EQ(dispatcher->get_target(), nullptr);
  EXPECT_FALSE(dispatcher->get_mouse_drag_mode());
  EXPECT_EQ(inner.get_toplevel(), &box);
  lines();
  // Global positions need a screen at the top. Here the top is box, so the result is -1 with a
  // warning.
  EXPECT_EQ(inner.get_global_x(), -1);
  EXPECT_EQ(lines(), std::vector<std::string>{"Window|" + std::to_string(Logger::WARNING) +
                                              "|Top level widget isn't a screen\n"});
}

}  // namespace
