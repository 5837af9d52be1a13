// Splitters on the recording back end; the drag through SDL events pumped
// into the platform importer.
#include <SDL.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/splitter.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// Height given to splitters unless a test asks for another; the separator between side-by-side
// panes must span all of it.
constexpr int32_t kHeight = 100;

// Splitters are placed inside a panel that covers 640 by 480, and the pointer's last position is
// remembered so that motions carry a matching relative part.
class SplitterTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_FALSE(screen->add_child(&holder));
    holder.set_pos(0, 0);
    holder.set_size(640, 480);
  }
  void TearDown() override {
    holder.unparent();
    PlatformInputTest::TearDown();
  }
  // The offset of (20, 40) makes global and local coordinates differ, so a mix-up between them
  // shows. A failed assertion returns from this helper only, not from the test.
  void place(Splitter& s, int32_t width, int32_t height = kHeight) {
    ASSERT_FALSE(holder.add_child(&s));
    s.set_pos(20, 40);
    s.set_size(width, height);
  }
  // One event, then one frame, so the layout has settled before the next position is read from it.
  void send(SDL_Event e) {
    push(e);
    frame();
  }
  // Each call updates the last position, so the events must be sent in the order they are built.
  // While held, the state carries the left button as in a real SDL drag.
  SDL_Event move(int x, int y, bool held) {
    SDL_Event e = motion(x, y, x - last_x, y - last_y);
    if (held) e.motion.state = SDL_BUTTON_LMASK;
    last_x = x;
    last_y = y;
    return e;
  }

  Panel holder;
  int last_x = 0;
  int last_y = 0;
};

// Of the 204 pixels the separator takes 4, leaving 200 to share. At 50 percent the first pane gets
// 100, or its minimum of 120 if that is more. At 100 percent it would get all 200, but a second
// pane needing 30 holds it to 170.
TEST_F(SplitterTest, PanesShareTheWidthWithinTheirMinimums) {
  struct Case {
    int32_t first_min;
    int32_t second_min;
    int32_t position;
    int32_t first_width;
  };
  for (const Case& c : {Case{0, 0, 50, 100}, Case{120, 0, 50, 120}, Case{0, 30, 100, 170},
                        Case{120, 30, 100, 170}}) {
    SCOPED_TRACE(c.first_min * 1000 + c.second_min);
    Splitter s(0);
    Panel a;
    Panel b;
    a.set_default_min_size(c.first_min, 0);
    b.set_default_min_size(c.second_min, 0);
    s.add_child_to_first(&a);
    s.add_child_to_second(&b);
    place(s, 204);
    s.set_separator_pos(c.position, true);
    EXPECT_EQ(s.get_first()->get_pos_x(), 0);
    EXPECT_EQ(s.get_first()->get_width(), c.first_width);
    EXPECT_EQ(s.get_separator()->get_pos_x(), c.first_width);
    EXPECT_EQ(s.get_separator()->get_width(), 4);
    EXPECT_EQ(s.get_separator()->get_height(), kHeight);
    EXPECT_EQ(s.get_second()->get_pos_x(), c.first_width + 4);
    EXPECT_EQ(s.get_second()->get_width(), 200 - c.first_width);
    s.unparent();
  }
}

// Positions out of range, in percent or in pixels, are the nearer end.
TEST_F(SplitterTest, ExtremeSeparatorPositionsAreTheNearerEnd) {
  Splitter s(0);
  place(s, 204);
  struct Case {
    int32_t value;
    bool percent;
    int32_t position;
  };
  // Besides the limits, the extremes check the arithmetic: a pixel count near INT32_MAX times 100
  // does not fit in 32 bits. The last case is an ordinary one, 102 of 204 pixels being 50 percent.
  for (const Case& c :
       {Case{INT32_MAX, true, 100}, Case{INT32_MIN, true, 0}, Case{-1, true, 0},
        Case{INT32_MAX, false, 100}, Case{INT32_MIN, false, 0}, Case{102, false, 50}}) {
    SCOPED_TRACE(c.value);
    s.set_separator_pos(c.value, c.percent);
    EXPECT_EQ(s.get_position(), c.position);
    EXPECT_GE(s.get_first()->get_width(), 0);
    EXPECT_LE(s.get_second()->get_pos_x() + s.get_second()->get_width(), 204);
  }
  s.unparent();
}

TEST_F(SplitterTest, PositionFromConfigureAndSetters) {
  Splitter s(0);
  place(s, 400);
  EXPECT_EQ(s.get_position(), 50);
  struct Case {
    const char* value;
    int32_t position;
  };
  // The splitter is 400 wide, so "120" without a percent sign is 120 / 400 = 30 percent. Zero or
  // less in percent becomes 1, while 0 pixels stays 0. A leading blank and trailing text are
  // skipped over. "0000030%" gives 7, which is what 30 pixels come to (7.5, truncated), not 30
  // percent.
  for (const Case& c : {Case{"30%", 30}, Case{"120", 30}, Case{"0%", 1}, Case{"-5%", 1},
                        Case{"0", 0}, Case{" 40%x", 40}, Case{"0000030%", 7}}) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(s.configure("position", c.value));
    EXPECT_EQ(s.get_position(), c.position);
  }
  s.set_separator_pos(75, true);
  EXPECT_EQ(s.get_position(), 75);
  // Without the second argument the value is in pixels: 100 of 400 is 25 percent.
  s.set_separator_pos(100);
  EXPECT_EQ(s.get_position(), 25);

  // A splitter of no width along its axis keeps its position.
  Splitter flat(1);
  // The separator's minimum would keep the splitter from shrinking to width 0, the case wanted
  // here. A pixel position has no percentage of a zero width, so both ways of setting it leave the
  // 50 alone.
  flat.get_separator()->set_default_min_size(0, 0);
  flat.set_size(0, 50);
  ASSERT_EQ(flat.get_width(), 0);
  ASSERT_TRUE(flat.configure("orientation", "horizontal"));
  flat.set_separator_pos(10);
  EXPECT_EQ(flat.get_position(), 50);
  EXPECT_TRUE(flat.configure("position", "10"));
  EXPECT_EQ(flat.get_position(), 50);
}

TEST_F(SplitterTest, HidingAPaneLetsTheOtherFillAndShowingRestores) {
  Splitter s(0);
  place(s, 204);
  int firsts = 0;
  int seconds = 0;
  s.first_toggled.connect([&] { ++firsts; });
  s.second_toggled.connect([&] { ++seconds; });
  // Hiding a pane hides the separator as well, so the other pane starts at 0 and gets all 204
  // pixels.
  s.hide_first();
  EXPECT_FALSE(s.is_first_visible());
  EXPECT_FALSE(s.get_separator()->is_visible());
  EXPECT_EQ(s.get_second()->get_pos_x(), 0);
  EXPECT_EQ(s.get_second()->get_pos_y(), 0);
  EXPECT_EQ(s.get_second()->get_width(), 204);
  EXPECT_EQ(s.get_second()->get_height(), kHeight);
  // Hiding a hidden pane does nothing and raises no signal.
  s.hide_first();
  EXPECT_EQ(firsts, 1);
  s.show_first();
  EXPECT_EQ(firsts, 2);
  // The position is kept while a pane is hidden, so showing it gives back the same split: 100
  // pixels, then the separator, then the second pane at 104.
  EXPECT_EQ(s.get_position(), 50);
  EXPECT_EQ(s.get_first()->get_width(), 100);
  EXPECT_EQ(s.get_second()->get_pos_x(), 104);

  s.toggle_second();
  EXPECT_FALSE(s.is_second_visible());
  s.toggle_second();
  EXPECT_EQ(seconds, 2);
  EXPECT_TRUE(s.is_second_visible());
  EXPECT_EQ(s.get_second()->get_pos_x(), 104);
  EXPECT_EQ(s.get_type(), "Splitter");
  EXPECT_EQ(s.get_class(), "splitter");
}

// Only 0 and 1 are orientations. Any other value logs an error and builds no panes or separator,
// so the setters called below have to cope without them and leave the position at 50.
TEST_F(SplitterTest, AnotherOrientationLeavesAnEmptyWidget) {
  Splitter s(2);
  EXPECT_EQ(s.get_child_count(), 0);
  EXPECT_EQ(logged("Splitter", Logger::ERROR_SEVERE),
            std::vector<std::string>{"Invalid splitter mode\n"});
  EXPECT_NE(s.get_type(), "Splitter");
  s.set_separator_pos(10);
  s.hide_first();
  EXPECT_EQ(s.get_position(), 50);
}

// The separator's cursor tells whether it can be dragged, and which way. The "fixed" setting is
// the inverse of adjustable, so "false" brings the resize cursor back.
TEST_F(SplitterTest, StylesAndCursorModes) {
  Splitter s(1);
  EXPECT_EQ(s.get_separator()->get_cursor_mode(), CURSOR_RESIZE_TOP);
  s.set_adjustable(false);
  EXPECT_EQ(s.get_separator()->get_cursor_mode(), CURSOR_NORMAL);
  EXPECT_TRUE(s.configure("fixed", "false"));
  EXPECT_TRUE(s.is_adjustable());
  EXPECT_EQ(s.get_separator()->get_cursor_mode(), CURSOR_RESIZE_TOP);
  EXPECT_TRUE(s.configure("fixed", "true"));
  EXPECT_FALSE(s.is_adjustable());
  Splitter h(0);
  EXPECT_EQ(h.get_separator()->get_cursor_mode(), CURSOR_RESIZE_LEFT);

  ConfigItem item(ConfigItem::STYLEBOX);
  item.name = "style_first";
  item.style.set_border(Border{3, 3, 3, 3});
  // A copy taken before the item is applied, to show that "style_first" reaches the first pane
  // alone.
  const StyleBox second_before = h.get_second()->get_style();
  h.set_config_item(&item);
  EXPECT_TRUE(h.get_first()->get_style() == item.style);
  EXPECT_TRUE(h.get_second()->get_style() == second_before);
  // The same item under the panel's name must not end up on the first pane.
  item.name = "style_panel";
  item.style.set_border(Border{1, 1, 1, 1});
  h.set_config_item(&item);
  EXPECT_FALSE(h.get_first()->get_style() == item.style);
}

TEST_F(SplitterTest, DragThroughEventsMovesTheSeparator) {
  Splitter s(0);
  Panel b;
  b.set_default_min_size(30, 0);
  s.add_child_to_second(&b);
  place(s, 204);
  // Wide enough for the pointer to lead the separator at every step.
  s.set_separator_size(20);
  Separator* sep = s.get_separator();
  const int y = sep->get_global_y() + 50;
  // Pressing one pixel inside the separator's edge starts the drag, which puts one entry on the
  // modal stack until the release.
  send(move(sep->get_global_x() + 1, y, false));
  send(button(true, SDL_BUTTON_LEFT, sep->get_global_x() + 1, y));
  ASSERT_TRUE(s.is_dragging());
  EXPECT_EQ(dispatcher->get_modal_stack().size(), 1u);
  for (int step = 0; step < 6; ++step) {
    // The separator is 20 wide, so 19 is its last pixel: the pointer is still on it, yet ahead of
    // its left edge, and every step pulls it further right.
    const int x = sep->get_global_x() + 19;
    send(move(x, y, true));
    const int32_t lx = x - s.get_global_x();
    // The percentage is of the full width of 204, separator included, and truncated. The test
    // repeats the division in float so that both sides truncate alike.
    EXPECT_EQ(s.get_position(), static_cast<int32_t>(static_cast<float>(lx) / 204.0f * 100.0f));
  }
  EXPECT_GT(s.get_position(), 50);
  // Adjustability changes do not end a drag under way.
  s.set_adjustable(false);
  EXPECT_TRUE(s.is_dragging());

  // Past the second pane's minimum: position kept, the event passed on.
  const int32_t kept = s.get_position();
  Event past{};
  past.type = MOUSE_MOTION;
  // Local x is 184, which leaves 20 pixels to the right where the second pane needs 30.
  past.mouse_motion.x_global = s.get_global_x() + 204 - 20;
  past.mouse_motion.y_global = y;
  // Raised directly on the separator's signal, because the return value shows whether the event
  // was taken.
  EXPECT_FALSE(sep->input.emit(&past));
  EXPECT_EQ(s.get_position(), kept);

  send(button(false, SDL_BUTTON_LEFT, sep->get_global_x() + 1, y));
  // The release must end the drag and empty the modal stack even though the splitter became fixed
  // in the meantime.
  EXPECT_FALSE(s.is_dragging());
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());

  // Not adjustable: the press is not taken.
  send(move(sep->get_global_x() + 1, y, false));
  send(button(true, SDL_BUTTON_LEFT, sep->get_global_x() + 1, y));
  EXPECT_FALSE(s.is_dragging());
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  // Lets go of the button again, so no press is left open when the test ends.
  send(button(false, SDL_BUTTON_LEFT, sep->get_global_x() + 1, y));
}

}  // namespace
