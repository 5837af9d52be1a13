// Buttons driven by SDL events through the platform importer on a Screen,
// with time moved by hand between the pumped events.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/check_button.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/toggle_button.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// Two right presses with these 50 ms steps between events make a double click; the 600 ms pause is
// long enough to part them.
constexpr int64_t kStepMs = 50;
constexpr int64_t kLateMs = 600;

class ButtonEventsTest : public PlatformInputTest {
 protected:
  // The base class sets up the screen first. The panel is then placed before the two buttons,
  // which become its children in the order that Tab later follows.
  void SetUp() override {
    PlatformInputTest::SetUp();
    screen->set_can_cycle_focus(true);
    place(*screen, parent, 0, 0, 640, 480);
    place(parent, button, 100, 100, 80, 24);
    place(parent, other, 300, 100, 80, 24);
    button.push.connect([this] { ++pushes; });
    button.double_click.connect([this] { ++doubles; });
    // Returning false lets the event travel on, so this handler only counts the right presses
    // (index 3) that reach the panel.
    parent.input.connect([this](Event* e) {
      if (e->type == MOUSE_BUTTON && e->mouse_button.button_index == 3 && e->mouse_button.pressed)
        ++parent_right_presses;
      return false;
    });
  }
  // The panel is a member of this fixture, so it leaves the screen before the base class tears
  // that down.
  void TearDown() override {
    parent.unparent();
    PlatformInputTest::TearDown();
  }
  static void place(Widget& in, Widget& w, int32_t x, int32_t y, int32_t width, int32_t height) {
    ASSERT_FALSE(in.add_child(&w));
    w.set_pos(x, y);
    w.set_size(width, height);
  }
  // One pumped frame, then time moves on.
  void send(SDL_Event e, int64_t ms = kStepMs) {
    // The event is handled at the current time, and the clock moves afterwards. ms is therefore
    // the pause before the next event.
    push(e);
    frame();
    clock->advance_milliseconds(ms);
    timer->update();
  }
  void click(int x, int y, Uint8 which = SDL_BUTTON_LEFT) {
    send(move(x, y));
    send(button_event(true, which, x, y));
    send(button_event(false, which, x, y));
  }
  // The member named button hides the inherited function of that name, so this wrapper calls it by
  // its qualified name.
  static SDL_Event button_event(bool down, Uint8 which, int x, int y) {
    return PlatformInputTest::button(down, which, x, y);
  }
  // Motion from the last position; the importer drops motion of no distance.
  SDL_Event move(int x, int y) {
    SDL_Event e = motion(x, y, x - last_x, y - last_y);
    last_x = x;
    last_y = y;
    return e;
  }
  SDL_Event held_motion(int x, int y) {
    SDL_Event e = move(x, y);
    // Marks the left button as held during the motion, as in a real drag.
    e.motion.state = SDL_BUTTON_LMASK;
    return e;
  }

  Panel parent;
  Button button;
  Button other;
  int pushes = 0;
  int doubles = 0;
  int parent_right_presses = 0;
  int last_x = 0;
  int last_y = 0;
};

TEST_F(ButtonEventsTest, PressAndReleaseInsidePushOnce) {
  click(120, 110);
  EXPECT_EQ(pushes, 1);
  EXPECT_FALSE(button.is_armed());
  // An empty modal stack means the button has given up the grab it took when pressed.
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
}

TEST_F(ButtonEventsTest, ReleaseOutsidePushesNothingComingBackPushes) {
  send(move(120, 110));
  send(button_event(true, SDL_BUTTON_LEFT, 120, 110));
  EXPECT_TRUE(button.is_armed());
  EXPECT_TRUE(button.is_pressed_look());
  // Leaving the button while it is held removes the pressed look, so the release that follows
  // counts as outside.
  send(held_motion(250, 300));
  EXPECT_FALSE(button.is_pressed_look());
  send(button_event(false, SDL_BUTTON_LEFT, 250, 300));
  EXPECT_EQ(pushes, 0);
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());

  send(move(120, 110));
  send(button_event(true, SDL_BUTTON_LEFT, 120, 110));
  send(held_motion(250, 300));
  // Coming back in restores the pressed look, and the release then pushes as usual.
  send(held_motion(130, 112));
  EXPECT_TRUE(button.is_pressed_look());
  send(button_event(false, SDL_BUTTON_LEFT, 130, 112));
  EXPECT_EQ(pushes, 1);
}

TEST_F(ButtonEventsTest, SpaceAndReturnOnTheFocusedButtonPushOnceEach) {
  screen->set_focus(&button, true);
  for (SDL_Scancode key_code : {SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN}) {
    SCOPED_TRACE(key_code);
    const int before = pushes;
    send(key(true, key_code));
    // The key press arms the button; the push itself comes with the release.
    EXPECT_TRUE(button.is_armed());
    send(key(false, key_code));
    EXPECT_EQ(pushes, before + 1);
  }
}

TEST_F(ButtonEventsTest, TabMovesTheFocusAndReleasesTheGrab) {
  screen->set_focus(&button, true);
  send(key(true, SDL_SCANCODE_SPACE));
  ASSERT_FALSE(dispatcher->get_modal_stack().empty());
  // Space is still held here and is never released, so it is the focus change that must end the
  // grab.
  send(key(true, SDL_SCANCODE_TAB));
  send(key(false, SDL_SCANCODE_TAB));
  EXPECT_TRUE(other.has_focus());
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  // With Shift held, Tab goes backwards, from other to button.
  send(key(true, SDL_SCANCODE_LSHIFT));
  send(key(true, SDL_SCANCODE_TAB));
  send(key(false, SDL_SCANCODE_TAB));
  send(key(false, SDL_SCANCODE_LSHIFT));
  EXPECT_TRUE(button.has_focus());
}

TEST_F(ButtonEventsTest, RightDoubleClickIsEmittedAndPassedOn) {
  click(120, 110, SDL_BUTTON_RIGHT);
  // The pointer is already in place, so the second click needs no motion.
  send(button_event(true, SDL_BUTTON_RIGHT, 120, 110));
  send(button_event(false, SDL_BUTTON_RIGHT, 120, 110));
  EXPECT_EQ(doubles, 1);
  // The button passes on both presses, including the one that made the double click.
  EXPECT_EQ(parent_right_presses, 2);
  EXPECT_EQ(pushes, 0);
}

TEST_F(ButtonEventsTest, RightPressesFarApartAreNoDoubleClick) {
  send(move(120, 110));
  send(button_event(true, SDL_BUTTON_RIGHT, 120, 110));
  // The long pause follows the first release, so the presses are 50 + 600 ms apart.
  send(button_event(false, SDL_BUTTON_RIGHT, 120, 110), kLateMs);
  send(button_event(true, SDL_BUTTON_RIGHT, 120, 110));
  send(button_event(false, SDL_BUTTON_RIGHT, 120, 110));
  EXPECT_EQ(doubles, 0);
}

TEST_F(ButtonEventsTest, ClicksInAToggleGroupAndOnACheckButtonsLabel) {
  ToggleButton a;
  ToggleButton b(a.get_group());
  ToggleButton c(a.get_group());
  place(parent, a, 100, 200, 40, 20);
  place(parent, b, 150, 200, 40, 20);
  place(parent, c, 200, 200, 40, 20);
  std::vector<std::string> log;
  a.toggled.connect([&log] { log.push_back("a"); });
  b.toggled.connect([&log] { log.push_back("b"); });
  c.toggled.connect([&log] { log.push_back("c"); });
  click(110, 210);
  click(160, 210);
  click(160, 210);
  // The second click pushes b and releases a, which emits first. The third click hits the button
  // already pushed and emits nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_TRUE(b.is_pushed());

  CheckButton check;
  place(parent, check, 100, 300, 120, 20);
  check.set_text("check");
  // The label fills what the 16-pixel box leaves.
  ASSERT_GT(check.get_label().get_width(), 20);
  // x = 105 is five pixels into the check button. The label comes first and is wider than 20, so
  // the click lands on the label and not on the box.
  click(105, 310);
  EXPECT_TRUE(check.is_pushed());
  click(105, 310);
  EXPECT_FALSE(check.is_pushed());
  a.unparent();
  b.unparent();
  c.unparent();
  check.unparent();
}

}  // namespace
