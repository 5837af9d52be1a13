/*
 * Checks how sizes and minimums travel through a widget tree. A grown minimum climbs through the
 * ancestors, sizes are held between the minimum and a fixed limit, and a locked subtree does its
 * layout only once it is unlocked. Most tests hang CountingWidgets below `screen`, set their
 * counters to zero after the preparation and then compare layouts, sizes and log lines.
 */
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

using WidgetSizeTest = WidgetTest;

TEST_F(WidgetSizeTest, GrownMinimumGrowsAncestorsUntilOneIsLargeEnough) {
  CountingWidget top;
  CountingWidget middle;
  CountingWidget leaf;
  screen->add_child(&top);
  top.add_child(&middle);
  middle.add_child(&leaf);
  top.set_size(500, 500);
  // Building the tree has already caused layouts, so the counters start again from here.
  top.layouts = middle.layouts = leaf.layouts = 0;
  leaf.set_default_min_size(100, 60);
  EXPECT_EQ(leaf.get_width(), 100);
  EXPECT_EQ(middle.get_min_width(), 100);
  EXPECT_EQ(middle.get_width(), 100);
  EXPECT_EQ(middle.get_height(), 60);
  // The top's minimum changed without passing its size: it only laid out
  // its children.
  EXPECT_EQ(top.get_min_width(), 100);
  EXPECT_EQ(top.get_width(), 500);
  EXPECT_GE(top.layouts, 1);
  EXPECT_GE(middle.layouts, 1);
  // Width and height grew in one resize, not in one each.
  EXPECT_EQ(middle.get_resize_count(), 1);
}

// The rows run in order on one widget, and each starts from the size that the previous row left. A
// refused call logs one line and keeps the current size, which is why the rows past the limit
// repeat earlier numbers.
TEST_F(WidgetSizeTest, SizeSettersTable) {
  Widget w;
  screen->add_child(&w);
  w.set_default_min_size(20, 30);
  lines();
  const std::string minor = "Widget Size|" + std::to_string(Logger::ERROR_MINOR) + "|";
  struct Case {
    const char* name;
    std::function<void()> call;
    int32_t width, height;
    std::vector<std::string> logged;
  };
  // The limit itself, 655350000, is accepted and one more is refused. In the last row -1 leaves
  // the minimum width at 20, while the new minimum height of 80 pushes the height up from 60.
  const Case cases[] = {
      {"below the minimum", [&] { w.set_size(5, 5); }, 20, 30, {}},
      {"past the limit",
       [&] { w.set_size(655350001, 10); },
       20,
       30,
       {minor + "A widget\tWidget is trying to resize past max size! 655350001x10\n"}},
      {"just below the limit", [&] { w.set_size(655350000, 40); }, 655350000, 40, {}},
      {"width past the limit",
       [&] { w.set_width(700000000); },
       655350000,
       40,
       {minor + "A widget Widget is trying to resize past max width size! 700000000\n"}},
      {"height past the limit",
       [&] { w.set_height(655350001); },
       655350000,
       40,
       {minor + "A widget is trying to resize past max height size! 655350001\n"}},
      {"plain", [&] { w.set_size(50, 60); }, 50, 60, {}},
      {"a default height only", [&] { w.set_default_min_size(-1, 80); }, 50, 80, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(w.get_width(), c.width);
    EXPECT_EQ(w.get_height(), c.height);
    EXPECT_EQ(lines(), c.logged);
  }
  EXPECT_EQ(w.get_default_min_width(), 20);
  EXPECT_EQ(w.get_default_min_height(), 80);
  // The draw area has followed the widget to its last width.
  EXPECT_EQ(w.get_draw_area()->get_width(), 50);
}

// A stacking container per level, `depth` levels below the root.
void build_chain(Widget& root, std::vector<std::unique_ptr<CountingWidget>>& made, int count) {
  Widget* at = &root;
  // Both branches hang the new widget below the one made before it, so the result is a single
  // line: 0 below the root, 1 below 0, 2 below 1 and so on.
  for (int i = 0; i < count; ++i) {
    made.push_back(std::make_unique<CountingWidget>(true));
    if (i % 2 == 0) {
      at->add_child(made.back().get());
    } else {
      made[made.size() - 2]->add_child(made.back().get());
      at = made.back().get();
    }
    // The minimums grow with depth, so the largest, 49 by 98 for a count of 50, has to climb the
    // whole chain.
    made.back()->set_default_min_size(i, 2 * i);
  }
}

// Borders and paddings from scripts can be any 32-bit value; layout
// subtracts them from sizes, so they are taken within a bound.
TEST_F(WidgetSizeTest, ExtremeBordersAndPaddingsAreBounded) {
  BorderBox box;
  Window window;
  HSlider slider;
  for (Widget* w :
       {static_cast<Widget*>(&box), static_cast<Widget*>(&window), static_cast<Widget*>(&slider)}) {
    screen->add_child(w);
    w->set_size(200, 100);
  }
  struct Case {
    int32_t value;
    int32_t kept;
  };
  // INT32_MIN can't be negated in 32 bits, and subtracting either extreme from a size could
  // overflow. Values inside the bound, negative ones included, are kept as they are.
  for (const Case& c : {Case{INT32_MIN, -MAX_WIDGET_BORDER}, Case{INT32_MAX, MAX_WIDGET_BORDER},
                        Case{-3, -3}, Case{12, 12}}) {
    SCOPED_TRACE(c.value);
    box.set_border_left(c.value);
    box.set_border_bottom(c.value);
    box.set_borders(c.value, c.value, c.value, c.value);
    EXPECT_EQ(box.get_borders().right, c.kept);
    window.set_border_bottom(c.value);
    window.set_borders(c.value, c.value, c.value, c.value);
    EXPECT_EQ(window.get_border_left(), c.kept);
    slider.set_border_padding(c.value);
    EXPECT_EQ(slider.get_border_padding(), c.kept);
    slider.unlock_resize();
    // Draws the tree while the value is in place, so that more than the setters has to cope with
    // it.
    screen->draw_tree();
  }
  for (Widget* w :
       {static_cast<Widget*>(&box), static_cast<Widget*>(&window), static_cast<Widget*>(&slider)}) {
    w->unparent();
  }
}

TEST_F(WidgetSizeTest, LockedSubtreeWaitsForOneUnlock) {
  CountingWidget root(true);
  screen->add_child(&root);
  std::vector<std::unique_ptr<CountingWidget>> made;
  build_chain(root, made, 50);
  // Locking the root locks everything below it, which the next line checks for the whole chain.
  root.lock_resize();
  for (auto& w : made) EXPECT_TRUE(w->is_resize_locked());
  for (auto& w : made) w->layouts = 0;
  root.layouts = 0;
  logger.take();
  std::vector<std::unique_ptr<CountingWidget>> added;
  for (int i = 0; i < 50; ++i) {
    added.push_back(std::make_unique<CountingWidget>(true));
    // Each widget of the chain gets one more child while it is locked. The new ones must neither
    // lay out nor log, even when 7x7 is below their minimum, as it is from 3 * 3 = 9 on.
    made[static_cast<size_t>(i)]->add_child(added.back().get());
    added.back()->set_default_min_size(3 * i, i);
    added.back()->set_size(7, 7);
  }
  for (auto& w : made) EXPECT_EQ(w->layouts, 0);
  for (auto& w : added) EXPECT_EQ(w->layouts, 0);
  EXPECT_EQ(root.layouts, 0);
  EXPECT_TRUE(logger.take().empty());

  root.unlock_resize();
  // Counts the parents up to `screen`: root has depth 1 and the last widget of the chain 51.
  auto depth = [](Widget* w) {
    int d = 0;
    for (; w->get_parent() != nullptr; w = w->get_parent()) ++d;
    return d;
  };
  std::vector<CountingWidget*> all{&root};
  for (auto& w : made) all.push_back(w.get());
  for (auto& w : added) all.push_back(w.get());
  for (CountingWidget* w : all) {
    EXPECT_FALSE(w->is_resize_locked());
    EXPECT_GE(w->get_width(), w->get_min_width());
    EXPECT_GE(w->get_height(), w->get_min_height());
    EXPECT_GE(w->layouts, 1);
    // The bound grows with depth only, so root may lay out twice. If each level caused two layouts
    // in the next, the counts would double per level and pass it quickly.
    EXPECT_LE(w->layouts, depth(w) + 1);
  }
}

TEST_F(WidgetSizeTest, HiddenChildStillCountsInTheMinimum) {
  CountingWidget box;
  screen->add_child(&box);
  Widget child;
  child.set_default_min_size(70, 40);
  box.add_child(&child);
  box.layouts = 0;
  // Hiding makes the parent lay out again, but the hidden child still reserves its 70x40.
  child.hide();
  EXPECT_GE(box.layouts, 1);
  EXPECT_EQ(box.get_min_width(), 70);
  EXPECT_EQ(box.get_min_height(), 40);
}

TEST_F(WidgetSizeTest, MinimumInAParent) {
  Widget parent;
  parent.set_size(400, 300);
  Widget child;
  parent.add_child(&child);
  EXPECT_EQ(child.get_min_width(&parent), 0);
  child.set_default_min_size(40, 20);
  EXPECT_EQ(child.get_min_width(&parent), 40);
}

}  // namespace

namespace {

TEST_F(WidgetSizeTest, SizeReachesTheDrawAreaAndRedrawsWaitOutRendering) {
  Widget w;
  int resized = 0;
  w.resize.connect([&] { ++resized; });
  w.set_size(30, 40);
  // Without a draw area the size is stored but no signal is sent. Joining the tree below passes
  // 30x40 to the draw area and counts as the one resize.
  EXPECT_EQ(resized, 0);
  screen->add_child(&w);
  EXPECT_EQ(w.get_draw_area()->get_width(), 30);
  EXPECT_EQ(w.get_draw_area()->get_height(), 40);
  EXPECT_EQ(w.get_resize_count(), 1);
  EXPECT_EQ(resized, 1);
  // Setting the same size again emits nothing.
  w.set_size(30, 40);
  EXPECT_EQ(resized, 1);

  // Clears the request left by the resize, which would otherwise still be pending in the check
  // during rendering.
  w.unqueue_redraw();
  w.get_draw_area()->begin_render();
  // Between begin_render and end_render a request doesn't mark the widget, so it is made again
  // once rendering is over.
  w.queue_redraw();
  EXPECT_FALSE(w.needs_redraw());
  w.get_draw_area()->end_render();
  w.queue_redraw();
  EXPECT_TRUE(w.needs_redraw());
}

}  // namespace
