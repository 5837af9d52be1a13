// The window dock on a screen, and the default tooltip widget, on the
// recording back end.
#include "core_engine/gui/widgets/window_dock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/tool_tip.h"
#include "core_engine/gui/widgets/window.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

// XPM image data: 2 by 2 pixels, one colour, one character per pixel, with x standing for red.
const char* const kIcon[] = {"2 2 1 1", "x c #FF0000", "xx", "xx"};

using WindowDockTest = DispatchTest;

TEST_F(WindowDockTest, WindowsOnTheScreenGetButtons) {
  // Held by pointer, like the first window, so that the test can destroy it midway and look at
  // what remains.
  auto dock = std::make_unique<WindowDock>();
  EXPECT_EQ(dock->get_type(), "Window dock");
  screen->set_window_dock(dock.get());
  EXPECT_EQ(dock->get_screen(), screen.get());
  EXPECT_EQ(screen->get_window_dock(), dock.get());

  auto window = std::make_unique<Window>();
  window->set_icon(kIcon);
  window->set_title("First");
  ASSERT_FALSE(screen->add_child(window.get()));
  Window plain(false);
  ASSERT_FALSE(screen->add_child(&plain));
  // A window that is not dockable gets no entry, and neither does the tooltip. Four windows join
  // the screen but two are counted.
  Window hidden_from_dock;
  hidden_from_dock.set_dockable(false);
  ASSERT_FALSE(screen->add_child(&hidden_from_dock));
  ToolTip tip;
  ASSERT_FALSE(screen->add_child(&tip));
  ASSERT_EQ(dock->get_entry_count(), 2u);

  // The entry belongs to the dock and lasts as long as its window is docked, so it may not be used
  // after window.reset() below.
  WindowDock::Entry* entry = dock->find_entry(window.get());
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->icon, nullptr);
  EXPECT_EQ(dock->find_entry(&plain)->icon, nullptr);
  EXPECT_EQ(entry->label.get_text(), "First");
  // A pushed button stands for a visible window; the label follows later title changes as well.
  EXPECT_TRUE(entry->button.is_pushed());
  window->set_title("Renamed");
  EXPECT_EQ(entry->label.get_text(), "Renamed");

  // Minimise hides and releases; the dock button brings it back.
  window->get_min_button()->push_signal();
  EXPECT_FALSE(window->is_visible());
  EXPECT_FALSE(entry->button.is_pushed());
  // The button toggles: show, hide, show. The third push leaves the window visible for the
  // maximise steps.
  entry->button.push_signal();
  EXPECT_TRUE(window->is_visible());
  entry->button.push_signal();
  EXPECT_FALSE(window->is_visible());
  entry->button.push_signal();

  // Maximise through the screen, then back.
  screen->set_maximize_borders(10, 20, 30, 40);
  // This geometry is what the second push must restore. While maximised, x is the first border,
  // 10, and the width loses the first and third, 10 + 30 = 40.
  window->set_pos(50, 60);
  window->set_size(200, 100);
  window->get_max_med_button()->push_signal();
  EXPECT_EQ(window->get_pos_x(), 10);
  EXPECT_EQ(window->get_width(), 640 - 40);
  window->get_max_med_button()->push_signal();
  EXPECT_EQ(window->get_pos_x(), 50);
  EXPECT_EQ(window->get_width(), 200);

  window.reset();
  EXPECT_EQ(dock->get_entry_count(), 1u);
  // The dock goes first: its windows keep working without it.
  dock.reset();
  EXPECT_EQ(screen->get_window_dock(), nullptr);
  // Title changes and minimising update the dock's entry while there is one. Here they must work
  // with the screen's dock pointer already null.
  plain.set_title("After");
  plain.get_min_button()->push_signal();
  plain.unparent();
  hidden_from_dock.unparent();
  tip.unparent();
}

using ToolTipTest = DispatchTest;

TEST_F(ToolTipTest, LookRegistrationAndShowHandler) {
  TooltipRegistry& registry = dispatcher->get_tooltip_registry();
  {
    // The constructor registers the tooltip as "default" and the end of this block removes it,
    // which the lookup after the block confirms.
    ToolTip tip;
    EXPECT_EQ(tip.get_type(), "ToolTip");
    EXPECT_EQ(tip.get_class(), "tooltip");
    EXPECT_EQ(registry.find("default"), &tip);
    EXPECT_FALSE(tip.can_focus());
    EXPECT_FALSE(tip.get_dockable());
    EXPECT_FALSE(tip.is_resize_allowed());
    EXPECT_FALSE(tip.is_titlebar_visible());
    EXPECT_EQ(tip.get_priority(), PRIORITY_HIGHEST);
    EXPECT_EQ(tip.get_border_left(), 2);
    EXPECT_EQ(tip.get_default_min_width(), 50);
    EXPECT_EQ(tip.get_default_min_height(), 12);
    EXPECT_EQ(tip.get_style_main().get_flat_center_color(), RGBA_Color(255, 255, 114, 255));
    EXPECT_EQ(tip.get_style_border().get_flat_center_color(), RGBA_Color(224, 224, 7, 255));
    EXPECT_EQ(tip.get_label().get_parent(), &tip.get_content());
    tip.set_background_color(RGBA_Color(1, 2, 3, 255));
    EXPECT_EQ(tip.get_style_main().get_flat_center_color(), RGBA_Color(1, 2, 3, 255));

    TooltipSignal& signal = registry.get_signal(&tip);
    DynamicDataStruct without;
    without.set_int_var("other", 1);
    // With true as second argument the handler needs a "text" entry: without one it returns false
    // and leaves the label alone. With false it returns true even when the entry is missing.
    EXPECT_FALSE(signal.emit(&without, true));
    EXPECT_EQ(tip.get_label().get_text(), "");
    EXPECT_TRUE(signal.emit(&without, false));
    DynamicDataStruct with;
    with.set_str_var("text", "Hello");
    EXPECT_TRUE(signal.emit(&with, true));
    EXPECT_EQ(tip.get_label().get_text(), "Hello");
    EXPECT_EQ(tip.get_input_mode(), Widget::INPUT_IGNORE);
  }
  EXPECT_EQ(registry.find("default"), nullptr);
}

// The factory lets the dispatcher create its own tooltip. Five steps of 50 ms, 250 ms in total,
// must not show it; the sixth does.
TEST_F(ToolTipTest, TheDispatchersDefaultTooltipShowsAtTheSixthPoll) {
  ToolTip::install_default_factory();
  Widget target;
  place(*screen, target, 100, 100, 50, 50);
  target.set_tooltip("hi");
  move_to(120, 120);
  TooltipRegistry& registry = dispatcher->get_tooltip_registry();
  for (int i = 0; i < 5; ++i) step_ms(50);
  auto* early = dynamic_cast<ToolTip*>(registry.find("default"));
  // The tooltip may already exist at this point, as long as it has no parent or is hidden.
  EXPECT_TRUE(early == nullptr || early->get_parent() == nullptr || !early->is_visible());
  step_ms(50);
  // The factory is static and would carry over into later tests. It is reset before the assertion
  // below, which would leave the test early on failure.
  EventImportBase::set_default_tooltip_factory(nullptr);
  auto* tip = dynamic_cast<ToolTip*>(registry.find("default"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->get_label().get_text(), "hi");
  EXPECT_EQ(tip->get_parent(), screen.get());
  EXPECT_TRUE(tip->is_visible());
  // The target spans 100 to 149 both ways, so this move leaves it and the tooltip hides.
  move_to(400, 400);
  EXPECT_FALSE(tip->is_visible());
  target.unparent();
}

}  // namespace
