// Windows: dragging and resizing through SDL events on an 800 x 600
// screen, and their modes on the recording back end.
#include "core_engine/gui/widgets/window.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/panel.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Puts one 300 by 200 window at (100, 100) and drives it with SDL events. The pointer's last
// position is kept in last_x and last_y, so that a motion event can carry the step since the one
// before.
class WindowEventsTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    screen->set_size(800, 600);
    window = std::make_unique<Window>(false);
    ASSERT_FALSE(screen->add_child(window.get()));
    window->set_pos(100, 100);
    window->set_size(300, 200);
  }
  void TearDown() override {
    // The window goes while the screen still exists; the base class tears down after it.
    window.reset();
    PlatformInputTest::TearDown();
  }
  // One event gets one frame, then 50 ms pass and the timers run. The steps of a drag are thus
  // handled one after another, not as a batch.
  void send(SDL_Event e) {
    push(e);
    frame();
    clock->advance_milliseconds(50);
    timer->update();
  }
  // Builds the event and also moves the remembered position, so call it once for an event that is
  // sent. Going from (101, 200) to (600, 200) gives a relative step of (499, 0). held sets the
  // left button in the state mask, as SDL reports it during a drag.
  SDL_Event move(int x, int y, bool held = false) {
    SDL_Event e = motion(x, y, x - last_x, y - last_y);
    if (held) e.motion.state = SDL_BUTTON_LMASK;
    last_x = x;
    last_y = y;
    return e;
  }
  // Press at one point, drag to the other, release there.
  void drag(int x0, int y0, int x1, int y1) {
    // The pointer is brought to the start before the press, so the press meets a widget already
    // under the pointer and the next step is measured from there.
    send(move(x0, y0));
    send(button(true, SDL_BUTTON_LEFT, x0, y0));
    send(move(x1, y1, true));
    send(button(false, SDL_BUTTON_LEFT, x1, y1));
  }

  std::unique_ptr<Window> window;
  int last_x = 0;
  int last_y = 0;
};

TEST_F(WindowEventsTest, TheTitleLabelDragsAndTheContentDoesNothing) {
  // Dragging by the body is off by default, yet the title label must still move the window.
  ASSERT_FALSE(window->is_drag_allowed());
  Label* title = window->get_title_label();
  // Guards the midpoint below: with a label of no width the press would miss it and the drag would
  // prove nothing.
  ASSERT_GT(title->get_width(), 10);
  const int gx = title->get_global_x() + title->get_width() / 2;
  const int gy = title->get_global_y() + title->get_height() / 2;
  drag(gx, gy, gx + 30, gy + 20);
  EXPECT_EQ(window->get_pos_x(), 130);
  EXPECT_EQ(window->get_pos_y(), 120);

  BorderBox& content = window->get_content();
  const int cx = content.get_global_x() + content.get_width() / 2;
  const int cy = content.get_global_y() + content.get_height() / 2;
  drag(cx, cy, cx + 40, cy + 40);
  EXPECT_EQ(window->get_pos_x(), 130);
  EXPECT_EQ(window->get_pos_y(), 120);
  EXPECT_EQ(window->get_width(), 300);
  EXPECT_EQ(window->get_height(), 200);
}

// The window covers 100 to 399 across, so x 101 lies in the left border and 398 in the right one.
// The first drag asks for 300 - 499 pixels; the width stops at the minimum and x moves so that the
// right edge stays at 400.
TEST_F(WindowEventsTest, EdgesResizeWithinTheirLimits) {
  // Left edge past the minimum: the right edge stays.
  drag(101, 200, 600, 200);
  EXPECT_EQ(window->get_width(), window->get_min_width());
  EXPECT_EQ(window->get_pos_x() + window->get_width(), 400);
  // Right edge: refused past the screen, taken within it.
  window->set_pos(100, 100);
  window->set_size(300, 200);
  // This asks for a width of 300 + 401 = 701, and 100 + 701 is past the 800 wide screen. The
  // resize is refused as a whole, not cut to the largest width that fits.
  drag(398, 200, 799, 200);
  EXPECT_EQ(window->get_width(), 300);
  drag(398, 200, 498, 200);
  EXPECT_EQ(window->get_width(), 400);
  // Bottom edge likewise against the height.
  drag(200, 298, 200, 799);
  EXPECT_EQ(window->get_height(), 200);
  // 50 more pixels end at 350, inside the 600 high screen. The drag before it asked for 200 + 501
  // = 701 and was refused.
  drag(200, 298, 200, 348);
  EXPECT_EQ(window->get_height(), 250);
}

TEST_F(WindowEventsTest, CursorModesOverTheEdges) {
  struct Case {
    int x, y;
    int32_t mode;
  };
  // The window spans 100..399 by 100..299.
  for (const Case& c : {Case{101, 101, CURSOR_RESIZE_TOP_LEFT}, Case{398, 101, 6},
                        Case{398, 298, 8}, Case{101, 298, 10}, Case{250, 101, 5}, Case{250, 298, 9},
                        Case{101, 200, 11}, Case{398, 200, 7}, Case{250, 200, CURSOR_NORMAL}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    send(move(c.x, c.y));
    // From the top edge the modes run clockwise: 5 top, 6 top right, 7 right, 8 bottom right, 9
    // bottom, 10 bottom left, 11 left. Points one pixel inside the window hit the borders, and
    // hovering is enough without a press.
    EXPECT_EQ(window->get_cursor_mode(), c.mode);
  }
}

// Gives the tests a 640 by 480 screen of their own. The screen class remembers a previous size in
// static state, so it is reset before the screen is made and again after it is gone, keeping one
// test's size out of the next.
class WindowModesTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    Screen::reset_previous_size_for_tests();
    top = std::make_unique<Screen>();
    top->set_draw_area(new Drawable_GUIMesh());
    top->set_size(640, 480);
  }
  void TearDown() override {
    top.reset();
    Screen::reset_previous_size_for_tests();
    WidgetTest::TearDown();
  }
  std::unique_ptr<Screen> top;
};

TEST_F(WindowModesTest, NewWindowAndItsParts) {
  Window window;
  EXPECT_EQ(window.get_type(), "Window");
  EXPECT_EQ(window.get_class(), "window");
  EXPECT_EQ(window.get_title(), "No title");
  EXPECT_EQ(window.get_pos_x(), 50);
  EXPECT_EQ(window.get_border_left(), 4);
  EXPECT_EQ(window.get_shadow_size(), 10);
  EXPECT_FALSE(window.get_expand_window_button()->is_visible());
  EXPECT_FALSE(window.get_transparent_button()->is_visible());
  EXPECT_FALSE(window.get_right_separator().is_visible());
  EXPECT_FALSE(window.get_close_button()->can_focus());
  EXPECT_EQ(window.get_close_button()->get_class(), "close_button");
  EXPECT_EQ(window.get_title_label()->get_justify(), Label::JUSTIFY_CENTER);
  // A window joins the list when it is constructed, before it has a parent or a screen.
  EXPECT_EQ(Window::get_window_list().back(), &window);
  Widget inner;
  ASSERT_FALSE(window.add_child(&inner));
  // add_child on a window passes the widget on to the content box, so the parent is not the window
  // itself.
  EXPECT_EQ(inner.get_parent(), &window.get_content());
  int titles = 0;
  window.title_changed.connect([&titles] { ++titles; });
  // Setting the title by attribute must reach the label and emit title_changed exactly once.
  EXPECT_TRUE(window.configure("title", "Hello"));
  EXPECT_EQ(window.get_title_label()->get_text(), "Hello");
  EXPECT_EQ(titles, 1);
  EXPECT_TRUE(window.configure("close", "false"));
  EXPECT_FALSE(window.get_close_button()->is_visible());
  EXPECT_TRUE(window.configure("dragging", "true"));
  EXPECT_TRUE(window.is_drag_allowed());
  EXPECT_TRUE(window.configure("bgcolor", "#102030"));
  EXPECT_EQ(window.get_style_main().get_flat_center_color(), RGBA_Color(16, 32, 48, 255));
  inner.unparent();
}

TEST_F(WindowModesTest, FullScreenShadeIconAndClose) {
  auto window = std::make_unique<Window>();
  ASSERT_FALSE(top->add_child(window.get()));
  window->set_pos(20, 30);
  window->set_size(200, 150);
  // Copies, not references: full screen turns the screen black and takes the border style away,
  // and leaving it must bring back these very styles.
  const StyleBox screen_style = top->get_style();
  const StyleBox border = window->get_style_border();
  const StyleBox title = window->get_style_title();
  window->set_fullscreen_mode(true);
  EXPECT_TRUE(window->get_fullscreen_mode());
  EXPECT_EQ(window->get_width(), 640);
  EXPECT_EQ(window->get_pos_x(), 0);
  EXPECT_EQ(top->get_style().get_flat_center_color(), RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(window->get_style_border().get_mode(), StyleBox::NONE);
  window->set_fullscreen_mode(false);
  EXPECT_EQ(window->get_pos_x(), 20);
  EXPECT_EQ(window->get_pos_y(), 30);
  EXPECT_EQ(window->get_width(), 200);
  EXPECT_EQ(window->get_height(), 150);
  EXPECT_EQ(window->get_style_border(), border);
  EXPECT_EQ(window->get_style_title(), title);
  EXPECT_EQ(top->get_style(), screen_style);

  // The panel has a draw area but is not a screen, so full screen has nothing to fill: the request
  // is refused with a warning and the mode stays off.
  Panel holder;
  holder.set_draw_area(new Drawable_GUIMesh());
  Window nested;
  ASSERT_FALSE(holder.add_child(&nested));
  logger.take();
  nested.set_fullscreen_mode(true);
  EXPECT_FALSE(nested.get_fullscreen_mode());
  EXPECT_EQ(lines(), std::vector<std::string>{"Window|1|Top level widget isn't a screen\n"});
  nested.unparent();

  // The second call must not toggle the window back. Note the sense of the state:
  // get_shade_state() is false while the window is shaded.
  window->shade(true);
  window->shade(true);
  EXPECT_FALSE(window->get_content().is_visible());
  EXPECT_FALSE(window->get_shade_state());

  // One-pixel XPM images. They are static because the window keeps the pointer it was given, as
  // the comparison with kIcon shows.
  static const char* const kIcon[] = {"1 1 1 1", "x c #FF0000", "x"};
  static const char* const kOther[] = {"1 1 1 1", "x c #00FF00", "x"};
  Window plain(false);
  // A window made with false takes no icon, so the getter stays null.
  plain.set_icon(kIcon);
  EXPECT_EQ(plain.get_icon(), nullptr);
  window->set_icon(kIcon);
  // The first icon wins; a second call changes nothing.
  window->set_icon(kOther);
  EXPECT_EQ(window->get_icon(), kIcon);

  bool gone = false;
  // Ownership leaves the unique_ptr here, because after set_delete_self the close button deletes
  // the window. Keeping it would delete the window twice. The flag is read afterwards, not the
  // pointer, which no longer points to a window.
  Window* closing = window.release();
  closing->destroyed.connect([&gone](Widget*) { gone = true; });
  closing->set_delete_self();
  closing->get_close_button()->push_signal();
  EXPECT_TRUE(gone);
}

}  // namespace
