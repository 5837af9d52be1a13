// Spin buttons: digits, shown text, typed values and arrow clicks through
// SDL events.
#include "core_engine/gui/widgets/spin_button.h"

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/range_constants.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// A whole number is shown without decimals whatever the digit setting, and one too large for 32
// bits is still written in full. Negative zero loses its sign. Other values get exactly the digits
// asked for, padded with zeros: 7.25 with nine digits is 7.250000000.
TEST(SpinButtonFormatTest, IntegralValuesShowNoDecimals) {
  struct Case {
    double value;
    int32_t digits;
    const char* want;
  };
  const std::vector<Case> cases = {
      {3, 2, "3"},
      {2.5, 2, "2.50"},
      {-0.0, 2, "0"},
      {-4, 3, "-4"},
      {1e12, 2, "1000000000000"},
      {0.125, 1, "0.1"},
      {7.25, 9, "7.250000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(SpinButton::format(c.value, c.digits), c.want);
  }
}

// Keeps a spin button on the screen and records each value it reports, so tests can compare the
// last report with the range.
class SpinButtonTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_FALSE(screen->add_child(&spin));
    spin.set_pos(100, 100);
    spin.set_size(120, 24);
    spin.range_updated.connect([this](double v) { updates.push_back(v); });
  }
  void TearDown() override {
    // The spin button is a member and outlives the screen's teardown, so it is taken out of the
    // tree first.
    spin.unparent();
    PlatformInputTest::TearDown();
  }
  // Clicks apart in time, so none pairs into a double click.
  void click(Widget& w, Uint8 which) {
    clock->advance_milliseconds(1000);
    timer->update();
    const int x = w.get_global_x() + w.get_width() / 2;
    const int y = w.get_global_y() + w.get_height() / 2;
    // The pointer is moved over the target before the press. The button is a parameter because the
    // arrows treat left and right clicks differently.
    run({motion(x, y, 1, 1), button(true, which, x, y)});
    run({button(false, which, x, y)});
  }

  SpinButton spin;
  std::vector<double> updates;
};

// Digits are kept within 1 to 9: 0 becomes 1 and 12 becomes 9.
TEST_F(SpinButtonTest, DigitsAreLimited) {
  spin.set_digits(0);
  EXPECT_EQ(spin.get_digits(), 1);
  spin.set_digits(12);
  EXPECT_EQ(spin.get_digits(), 9);
  EXPECT_EQ(spin.get_range()->get_page_size(), kSpinButtonPageSize);
}

// The default of two digits applies here: 3 shows as "3" but 2.5 as "2.50".
TEST_F(SpinButtonTest, ShownTextAndUpdates) {
  spin.get_range()->set_val(3);
  EXPECT_EQ(spin.get_text_field().get_text(), "3");
  spin.get_range()->set_val(2.5);
  EXPECT_EQ(spin.get_text_field().get_text(), "2.50");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back(), 2.5);
}

TEST_F(SpinButtonTest, ReturnAndFocusLossParseTheText) {
  // Gives the focus somewhere to go, since losing it is the second way, after Return, to have the
  // text parsed.
  Text other;
  ASSERT_FALSE(screen->add_child(&other));
  other.set_pos(300, 300);
  other.set_size(50, 20);
  spin.get_text_field().grab_focus();
  spin.get_text_field().clear();
  for (char c : std::string("7.25")) {
    const auto sym = static_cast<SDL_Keycode>(c);
    const char utf8[2] = {c, 0};
    // SDL reports a key and the character it types as separate events, so both are sent for each
    // letter.
    run({key(true, SDL_GetScancodeFromKey(sym), sym), PlatformInputTest::text(utf8)});
    run({key(false, SDL_GetScancodeFromKey(sym), sym)});
  }
  ASSERT_EQ(spin.get_text_field().get_text(), "7.25");
  run({key(true, SDL_SCANCODE_RETURN, SDLK_RETURN)});
  run({key(false, SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_EQ(spin.get_range()->get_val(), 7.25);
  EXPECT_EQ(spin.get_text_field().get_text(), "7.25");
  EXPECT_EQ(updates.back(), 7.25);
  spin.get_text_field().set_text("12.5");
  // No Return is sent; moving the focus away is what turns the text into a value.
  other.grab_focus();
  EXPECT_EQ(spin.get_range()->get_val(), 12.5);
  // Not a number: logged, value kept, text shown again.
  spin.get_text_field().grab_focus();
  spin.get_text_field().set_text("abc");
  other.grab_focus();
  EXPECT_EQ(spin.get_range()->get_val(), 12.5);
  EXPECT_EQ(spin.get_text_field().get_text(), "12.50");
  // This widget is local while the screen belongs to the fixture, so it must leave the tree before
  // it goes out of scope.
  other.unparent();
}

// A left click moves by the step of 5: up from 10 to 15, then twice down to 5. A right click jumps
// to the end of the range, 50 or 0.
TEST_F(SpinButtonTest, ArrowsStepOrJumpToTheEnds) {
  Range r(10, 0, 50, 5, 0);
  spin.set_range(&r);
  // An arrow without height would give the clicks nothing to hit.
  ASSERT_GT(spin.get_up_arrow().get_height(), 0);
  click(spin.get_up_arrow(), SDL_BUTTON_LEFT);
  EXPECT_EQ(r.get_val(), 15);
  click(spin.get_down_arrow(), SDL_BUTTON_LEFT);
  click(spin.get_down_arrow(), SDL_BUTTON_LEFT);
  EXPECT_EQ(r.get_val(), 5);
  click(spin.get_up_arrow(), SDL_BUTTON_RIGHT);
  EXPECT_EQ(r.get_val(), 50);
  EXPECT_EQ(updates.back(), 50);
  click(spin.get_down_arrow(), SDL_BUTTON_RIGHT);
  EXPECT_EQ(r.get_val(), 0);
}

// The wheel uses the page of 2 and not the step of 5, so 10 goes to 12 and back. Wheel up raises
// the value here, the opposite of a slider.
TEST_F(SpinButtonTest, WheelOnTheFieldMovesByThePage) {
  Range r(10, 0, 50, 5, 0);
  spin.set_range(&r);
  r.set_page_size(2);
  Text& field = spin.get_text_field();
  const int x = field.get_global_x() + 5;
  const int y = field.get_global_y() + 5;
  run({motion(x, y, 1, 1), wheel(0, 1, x, y)});
  EXPECT_EQ(r.get_val(), 12);
  run({wheel(0, -1, x, y)});
  EXPECT_EQ(r.get_val(), 10);
}

// Each pixel row counts for one page of 2. Three rows up add 6 (10 to 16), and two rows down take
// 4 off again (16 to 12).
TEST_F(SpinButtonTest, DragOnTheFieldMovesByPageTimesRows) {
  Range r(10, 0, 50, 5, 0);
  spin.set_range(&r);
  r.set_page_size(2);
  Text& field = spin.get_text_field();
  const int x = field.get_global_x() + 5;
  const int y = field.get_global_y() + 10;
  run({motion(x, y, 1, 1), button(true, SDL_BUTTON_LEFT, x, y)});
  // Upward raises the value.
  run({motion(x, y - 3, 0, -3)});
  EXPECT_EQ(r.get_val(), 16);
  run({motion(x, y - 1, 0, 2)});
  EXPECT_EQ(r.get_val(), 12);
  run({button(false, SDL_BUTTON_LEFT, x, y - 1)});
  // After the release the same kind of motion must leave the value alone.
  run({motion(x, y + 5, 0, 6)});
  EXPECT_EQ(r.get_val(), 12);
}

}  // namespace
