// Windows gaining the focus, giving it back and centring themselves, and
// their skin keys and attributes, on the recording back end.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/window.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

using WindowFocusTest = DispatchTest;

TEST_F(WindowFocusTest, APressRaisesFocusesAndReordersTheList) {
  Window first;
  Window second;
  // The windows do not overlap: first spans x 10 to 209 and second starts at 300. The press at
  // (100, 100) can therefore hit first alone.
  place(*screen, first, 10, 10, 200, 150);
  place(*screen, second, 300, 10, 200, 150);
  screen->set_focus(&second, true);
  ASSERT_TRUE(second.has_focus());
  EXPECT_EQ(first.get_title_panel().get_style(), first.get_style_title());
  button(true, 100, 100);
  button(false, 100, 100);
  EXPECT_TRUE(first.has_focus());
  // The list is ordered by focus, the latest at the back. That order decides which window takes
  // over when the focused one is destroyed.
  EXPECT_EQ(Window::get_window_list().back(), &first);
  // Hit testing takes the first child first: the raised one.
  EXPECT_EQ(screen->get_child(0), &first);
  EXPECT_EQ(first.get_title_panel().get_style(), first.get_style_title_focus());

  // The focused one goes: the most recently focused remaining one takes it.
  auto third = std::make_unique<Window>();
  place(*screen, *third, 100, 200, 100, 100);
  // Focusing second and then third leaves the list ending in first, second, third. Destroying
  // third must therefore pick second, not first.
  screen->set_focus(&second, true);
  screen->set_focus(third.get(), true);
  third.reset();
  EXPECT_TRUE(second.has_focus());
  first.unparent();
  second.unparent();
}

TEST_F(WindowFocusTest, CentredWhenShown) {
  Window window;
  window.set_center_on_show(true);
  // Hidden before it is placed, so that show() is a real change from hidden to visible and
  // triggers the centring.
  window.hide();
  place(*screen, window, 0, 0, 200, 100);
  window.show();
  EXPECT_EQ(window.get_pos_x(), 640 / 2 - 100);
  EXPECT_EQ(window.get_pos_y(), 480 / 2 - 50);
  window.set_pos(0, 0);
  // Argument 0 centres horizontally only: x becomes 320 - 100 = 220, while y keeps the 0 just set.
  window.center(0);
  EXPECT_EQ(window.get_pos_x(), 220);
  EXPECT_EQ(window.get_pos_y(), 0);
  window.center(7);
  EXPECT_EQ(window.get_pos_x(), 220);
  window.unparent();
}

// Runs a table of skin keys and attributes on one window, in order, so a case starts from what the
// one before left. "close maybe" meets a button already hidden and shows that an unknown value
// does not bring it back.
TEST_F(WindowFocusTest, SkinKeysAndAttributes) {
  Window window;
  place(*screen, window, 0, 0, 300, 200);
  using Check = std::function<bool(Window&)>;
  struct Case {
    std::string name;
    std::function<void(Window&)> apply;
    Check check;
  };
  // Switches the title bar on before adding the case's own key, because the first case hides it.
  // fill is captured by value since the returned function outlives this call.
  auto skin_with = [](std::function<void(Skin&)> fill) {
    return [fill](Window& w) {
      Skin skin;
      skin.set_bool_var("titlebar_visible", true);
      fill(skin);
      w.set_skin_internal(&skin);
    };
  };
  const std::vector<Case> cases = {
      {"titlebar hidden",
       [](Window& w) {
         Skin skin;
         skin.set_bool_var("titlebar_visible", false);
         w.set_skin_internal(&skin);
       },
       [](Window& w) { return !w.is_titlebar_visible() && !w.get_title_panel().is_visible(); }},
      {"separation 0", skin_with([](Skin& s) { s.set_int_var("close_button_separation", 0); }),
       [](Window& w) { return w.is_titlebar_visible() && !w.get_right_separator().is_visible(); }},
      {"separation 6", skin_with([](Skin& s) { s.set_int_var("close_button_separation", 6); }),
       [](Window& w) {
         // A separation above 0 shows the separator and becomes its minimum width; 0 hides it.
         return w.get_right_separator().is_visible() &&
                w.get_right_separator().get_default_min_width() == 6;
       }},
      {"close false", [](Window& w) { w.configure("close", "false"); },
       [](Window& w) { return !w.get_close_button()->is_visible(); }},
      {"close maybe", [](Window& w) { w.configure("close", "maybe"); },
       [](Window& w) { return !w.get_close_button()->is_visible(); }},
      {"close true", [](Window& w) { w.configure("close", "true"); },
       [](Window& w) { return w.get_close_button()->is_visible(); }},
      {"bgcolor", [](Window& w) { w.configure("bgcolor", "#0A0B0C"); },
       [](Window& w) {
         // The hex pairs 0A, 0B and 0C give 10, 11 and 12, with full alpha. The content takes the
         // same style as the window's main area.
         return w.get_style_main().get_flat_center_color() == RGBA_Color(10, 11, 12, 255) &&
                w.get_content().get_style() == w.get_style_main();
       }},
      {"config_border",
       [](Window& w) {
         ConfigItem item(ConfigItem::BORDER);
         item.name = "config_border";
         // The order is left, top, right, bottom. The main widget inside starts at x 6 and is 300
         // - 6 - 8 = 286 wide.
         item.border = Border(6, 7, 8, 9);
         w.set_config_item(&item);
       },
       [](Window& w) {
         const Widget* main = w.get_content().get_parent();
         return w.get_border_left() == 6 && w.get_border_bottom() == 9 && main->get_pos_x() == 6 &&
                main->get_width() == 300 - 6 - 8;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.apply(window);
    EXPECT_TRUE(c.check(window));
  }
  window.unparent();
}

TEST_F(WindowFocusTest, TransparentButtonFadesTheContent) {
  Window window;
  place(*screen, window, 0, 0, 200, 100);
  int emitted = 0;
  window.transparent.connect([&emitted](Window*) { ++emitted; });
  window.get_transparent_button()->push_signal();
  EXPECT_TRUE(window.is_transparent());
  ASSERT_NE(window.get_content().get_draw_area(), nullptr);
  // The fade is applied to the content's draw area: alpha 50 while transparent and back to 255
  // after the second push.
  EXPECT_EQ(window.get_content().get_draw_area()->get_alpha(), 50);
  window.get_transparent_button()->push_signal();
  EXPECT_FALSE(window.is_transparent());
  EXPECT_EQ(window.get_content().get_draw_area()->get_alpha(), 255);
  // Offered to scripts; the window itself never emits it.
  EXPECT_EQ(emitted, 0);
  window.unparent();
}

}  // namespace
