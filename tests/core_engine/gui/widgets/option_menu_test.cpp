// Option menus and their pop-up menus driven by SDL events through the
// platform importer on a 640 × 480 Screen; time moves only by hand.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/menu_option.h"
#include "core_engine/gui/widgets/option_menu.h"
#include "core_engine/gui/widgets/pop_up_menu.h"
#include "core_engine/gui/widgets/skin.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Options made through add() get this height as their default minimum, so a menu of n options is n
// * 20 high and the centre of row i lies i * 20 + 10 below the menu button.
constexpr int kOptionHeight = 20;
constexpr int kMenuX = 100;
constexpr int kMenuY = 100;
constexpr int kMenuW = 120;
constexpr int kMenuH = 24;

// Puts one OptionMenu on the screen, feeds it mouse and key events one frame at a time, and
// gathers the indices it emits in emitted. The tests read the outcome from the menu, its pop-up,
// the dispatcher's modal stack and the screen's child count.
class OptionMenuTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // Made after the fixture's timer: the menu's timers run on it.
    menu = std::make_unique<OptionMenu>();
    // A successful add_child() answers false here, hence the negative assertion.
    ASSERT_FALSE(screen->add_child(menu.get()));
    menu->set_pos(kMenuX, kMenuY);
    menu->set_size(kMenuW, kMenuH);
    menu->option_selected.connect([this](int32_t i) { emitted.push_back(i); });
  }
  void TearDown() override {
    // The menu is a child of the screen and its timers run on the fixture's timer, so it has to go
    // before the base class takes those down. A test may have reset it already; resetting an empty
    // pointer does nothing.
    menu.reset();
    PlatformInputTest::TearDown();
  }
  // A failed assertion in here returns from this helper only, so the calling test still runs on.
  void add(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      MenuOption* option = menu->add_option(t);
      ASSERT_NE(option, nullptr);
      option->set_default_min_size(60, kOptionHeight);
    }
  }
  // Runs a frame after each event, so its effects are in place before the next event is built.
  void send(SDL_Event e) {
    push(e);
    frame();
  }
  // The relative motion is derived from the last point: (0, 0) to (110, 110) sends 110, 110, and
  // going on to (500, 400) sends 390, 290. Motion sent past this helper would leave last_x and
  // last_y stale.
  void move(int px, int py) {
    send(motion(px, py, px - last_x, py - last_y));
    last_x = px;
    last_y = py;
  }
  // The move comes first so that the pointer is over the target when the button goes down; press
  // and release take a frame each.
  void click(int px, int py) {
    move(px, py);
    send(button(true, SDL_BUTTON_LEFT, px, py));
    send(button(false, SDL_BUTTON_LEFT, px, py));
  }
  // Clicks (110, 110), inside the 120 × 24 button at (100, 100).
  void open() { click(kMenuX + 10, kMenuY + 10); }
  void press_key(SDL_Scancode code) {
    send(key(true, code));
    send(key(false, code));
  }
  // The clock moves first, since the update works from its time. One call makes one timer update,
  // however long the step.
  void step_ms(int64_t ms) {
    clock->advance_milliseconds(ms);
    timer->update();
  }
  PopUpMenu& popup() { return menu->get_menu(); }
  // Climbs from the focused widget through its parents, so focus on an option deep inside the
  // pop-up counts too. No focus at all gives false.
  bool focus_in_popup() {
    for (Widget* w = screen->poll_focus(); w != nullptr; w = w->get_parent()) {
      if (w == &popup()) return true;
    }
    return false;
  }

  std::unique_ptr<OptionMenu> menu;
  std::vector<int32_t> emitted;
  int last_x = 0;
  int last_y = 0;
};

TEST_F(OptionMenuTest, PushOpensAModalMenuUnderTheButtonAtItsWidth) {
  add({"one", "two", "three"});
  open();
  EXPECT_EQ(popup().get_parent(), screen.get());
  EXPECT_TRUE(popup().is_visible());
  EXPECT_EQ(popup().get_pos_x(), kMenuX);
  EXPECT_EQ(popup().get_pos_y(), kMenuY + kMenuH);
  EXPECT_EQ(popup().get_width(), kMenuW);
  // Three rows of 20 make 60, starting at y = 100 + 24 = 124.
  EXPECT_EQ(popup().get_height(), 3 * kOptionHeight);
  ASSERT_FALSE(dispatcher->get_modal_stack().empty());
  EXPECT_EQ(dispatcher->get_modal_stack().back(), &popup());
  EXPECT_TRUE(popup().poll_modal());
}

TEST_F(OptionMenuTest, ClickOnTheThirdOptionSelectsItAndCloses) {
  add({"one", "two", "three", "four"});
  open();
  // y = 100 + 24 + 40 + 10 = 174, the middle of the third row, which runs from 164 to 184.
  click(kMenuX + 30, kMenuY + kMenuH + 2 * kOptionHeight + kOptionHeight / 2);
  EXPECT_EQ(menu->get_selected_option_index(), 2);
  EXPECT_EQ(menu->get_text(), "three");
  // Comparing the whole vector also catches a second emission for the same click.
  EXPECT_EQ(emitted, std::vector<int32_t>{2});
  EXPECT_EQ(popup().get_parent(), nullptr);
  EXPECT_FALSE(popup().is_visible());
  EXPECT_EQ(popup().get_draw_area(), nullptr);
  EXPECT_FALSE(popup().poll_modal());
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  EXPECT_FALSE(focus_in_popup());
}

TEST_F(OptionMenuTest, OutsideClickClosesAndReleasesTheModalState) {
  add({"one", "two"});
  open();
  ASSERT_EQ(popup().get_parent(), screen.get());
  // This point is clear of the button, which ends at (220, 124), and of the two-row menu below it,
  // which ends at y = 164.
  click(500, 400);
  EXPECT_EQ(popup().get_parent(), nullptr);
  EXPECT_FALSE(popup().poll_modal());
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  EXPECT_TRUE(emitted.empty());
  // A click inside an open menu's frame, on no option, leaves it open.
  open();
  // The borders keep the options off the outer 4 pixels, so the click at (101, 125), one pixel in
  // from the pop-up's corner, meets the frame and no option.
  popup().set_borders(4, 4, 4, 4);
  click(kMenuX + 1, kMenuY + kMenuH + 1);
  EXPECT_EQ(popup().get_parent(), screen.get());
  EXPECT_TRUE(popup().poll_modal());
}

TEST_F(OptionMenuTest, TallMenuScrollsWhileTheDownButtonIsHovered) {
  std::vector<std::string> texts;
  for (int i = 0; i < 30; ++i) texts.push_back("option " + std::to_string(i));
  add(texts);
  open();
  PopUpMenu& p = popup();
  // Thirty options need 30 * 20 = 600 pixels and the screen has 480, so the menu starts at the top
  // edge, fills the height and scrolls instead of opening under the button.
  EXPECT_EQ(p.get_pos_y(), 0);
  EXPECT_EQ(p.get_height(), 480);
  EXPECT_TRUE(p.get_scroll_up_button().is_visible());
  EXPECT_TRUE(p.get_scroll_down_button().is_visible());
  EXPECT_TRUE(p.get_clip().get_clip_vertical());

  Button& down = p.get_scroll_down_button();
  // The position at which the bottom of the options box meets the bottom of the clip. It is
  // negative because the box is the taller of the two and scrolling down moves it up.
  const int32_t lowest = p.get_clip().get_height() - p.get_options_box().get_height();
  // More than five steps of room keep the single-step checks below clear of the end stop.
  ASSERT_LT(lowest, -5 * PopUpMenu::kDefaultScrollStep);
  move(down.get_global_x() + down.get_width() / 2, down.get_global_y() + down.get_height() / 2);
  ASSERT_TRUE(p.get_scroll_down_timer().is_started());
  // The first step comes 1000 ms after the hover begins and the next 100 ms later; 999 + 1 and 99
  // + 1 pin both delays to the millisecond.
  step_ms(999);
  EXPECT_EQ(p.get_options_box().get_pos_y(), 0);
  step_ms(1);
  EXPECT_EQ(p.get_options_box().get_pos_y(), -PopUpMenu::kDefaultScrollStep);
  step_ms(99);
  EXPECT_EQ(p.get_options_box().get_pos_y(), -PopUpMenu::kDefaultScrollStep);
  step_ms(1);
  EXPECT_EQ(p.get_options_box().get_pos_y(), -2 * PopUpMenu::kDefaultScrollStep);
  // Ten more seconds of hovering must leave the box at its lowest position, not beyond it.
  for (int i = 0; i < 100; ++i) step_ms(100);
  EXPECT_EQ(p.get_options_box().get_pos_y(), lowest);

  // Leaving stops the timer; the up button's click steps back once.
  Button& up = p.get_scroll_up_button();
  move(up.get_global_x() + up.get_width() / 2, up.get_global_y() + up.get_height() / 2);
  EXPECT_FALSE(p.get_scroll_down_timer().is_started());
  // The clock stands still here, so the one step back comes from the click and not from the up
  // button's own hover timer.
  send(button(true, SDL_BUTTON_LEFT, last_x, last_y));
  send(button(false, SDL_BUTTON_LEFT, last_x, last_y));
  EXPECT_EQ(p.get_options_box().get_pos_y(), lowest + PopUpMenu::kDefaultScrollStep);
  move(300, 300);
  EXPECT_FALSE(p.get_scroll_up_timer().is_started());
}

TEST_F(OptionMenuTest, SelectionSteps) {
  add({"A", "B", "C"});
  EXPECT_EQ(menu->get_text(), "A");
  // The key rows below reach the menu through the focus.
  screen->set_focus(menu.get(), true);
  struct Step {
    const char* what;
    SDL_Scancode key;
    int32_t select;  // used when key is SDL_SCANCODE_UNKNOWN
    int32_t index;
    std::vector<int32_t> emits;
  };
  // The rows run in order on one menu, each starting from the index the previous row left. Indices
  // -1 and 3 lie outside 0 to 2 and change nothing. Down on the last option emits nothing, while
  // up on the first selects 0 again and emits it.
  const Step steps[] = {
      {"down", SDL_SCANCODE_DOWN, 0, 1, {1}},
      {"down", SDL_SCANCODE_DOWN, 0, 2, {2}},
      {"down on the last", SDL_SCANCODE_DOWN, 0, 2, {}},
      {"select -1", SDL_SCANCODE_UNKNOWN, -1, 2, {}},
      {"select count", SDL_SCANCODE_UNKNOWN, 3, 2, {}},
      {"select 0", SDL_SCANCODE_UNKNOWN, 0, 0, {0}},
      {"up on the first selects 0 again", SDL_SCANCODE_UP, 0, 0, {0}},
      {"down", SDL_SCANCODE_DOWN, 0, 1, {1}},
      {"up", SDL_SCANCODE_UP, 0, 0, {0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    emitted.clear();
    if (s.key == SDL_SCANCODE_UNKNOWN) {
      menu->select_option(s.select);
    } else {
      press_key(s.key);
    }
    EXPECT_EQ(menu->get_selected_option_index(), s.index);
    EXPECT_EQ(menu->get_text(), menu->get_selected_option_text());
    EXPECT_EQ(emitted, s.emits);
  }
  // Adding to a menu that already has options leaves the shown text alone.
  add({"D"});
  EXPECT_EQ(menu->get_text(), "A");
}

TEST_F(OptionMenuTest, ChosenOptionsFollowRemovals) {
  add({"A", "B", "C", "D"});
  // B, C and D move to indices 0, 1 and 2.
  menu->remove_option(0);
  EXPECT_EQ(menu->get_option_count(), 3);
  EXPECT_EQ(popup().get_option_count(), 3);
  open();
  // y = 100 + 24 + 20 + 10 = 154, the second row, now C. The emitted index must be its present
  // place, 1, and not 2, where it was added.
  click(kMenuX + 30, kMenuY + kMenuH + kOptionHeight + kOptionHeight / 2);
  EXPECT_EQ(menu->get_selected_option_index(), 1);
  EXPECT_EQ(menu->get_text(), "C");
  EXPECT_EQ(emitted, std::vector<int32_t>{1});

  // Removal keeps the selected index, which may point past the end.
  menu->select_option(2);
  // Index 2 now equals the count. The button keeps showing "D", while a lookup by that index gives
  // an empty string, as it does for -7.
  menu->remove_option(std::string("D"));
  EXPECT_EQ(menu->get_selected_option_index(), 2);
  EXPECT_EQ(menu->get_text(), "D");
  EXPECT_EQ(menu->get_selected_option_text(), "");
  EXPECT_EQ(menu->get_selected_option_text(-7), "");
  EXPECT_EQ(menu->get_selected_option_text(1), "C");

  // Clearing also brings the index, still 2 and past the end, back to 0.
  menu->clear_options();
  EXPECT_EQ(menu->get_option_count(), 0);
  EXPECT_EQ(menu->get_selected_option_index(), 0);
  EXPECT_EQ(menu->get_text(), "");
  EXPECT_EQ(popup().get_option_count(), 0);
}

TEST_F(OptionMenuTest, PopUpMenuOptionWidgets) {
  PopUpMenu& p = popup();
  EXPECT_EQ(p.get_option_widget(0), nullptr);
  const auto logged = logger.take();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Requested unexisting child\n");
  EXPECT_EQ(logged[0].module, "Widget Container");
  EXPECT_EQ(logged[0].level, Logger::ERROR_MINOR);

  // A widget the menu does not own leaves it alive.
  MenuOption kept("kept");
  add({"owned"});
  // This option lives on the stack, so clear() may only detach it; deleting it would be undefined
  // behaviour. The "owned" one was made by the menu.
  p.add_option_widget(&kept);
  EXPECT_EQ(p.get_option_count(), 2);
  EXPECT_EQ(p.get_option_index(&kept), 1);
  // With two options, index 5 is out of range and removes nothing.
  p.remove_option(5);
  EXPECT_EQ(p.get_option_count(), 2);
  p.clear();
  EXPECT_EQ(p.get_option_count(), 0);
  EXPECT_EQ(kept.get_parent(), nullptr);
}

TEST_F(OptionMenuTest, ClearedOrDestroyedWhileOpenLeavesNoModalWidget) {
  add({"one", "two"});
  // The count already includes the menu button. Opening adds one for the pop-up; destroying the
  // menu takes both away, which leaves before - 1.
  const int32_t before = screen->get_child_count();
  open();
  ASSERT_EQ(screen->get_child_count(), before + 1);
  menu->clear_options();
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  EXPECT_EQ(screen->get_child_count(), before);
  add({"three"});
  open();
  ASSERT_FALSE(dispatcher->get_modal_stack().empty());
  // The pop-up is open at this moment, so it has to leave the modal stack and the screen as it
  // dies, or they would keep pointers to a freed widget.
  menu.reset();
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  EXPECT_EQ(screen->get_child_count(), before - 1);
  EXPECT_TRUE(logger.take().empty());
}

// A GUI-mesh area that keeps its filled rectangles.
class FillArea : public Drawable_GUIMesh {
 public:
  struct Fill {
    RGBA_Color color;
    int32_t x, y, w, h;
  };
  // Notes the call and passes it on, so the mesh is still built as usual.
  void fill_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w, int32_t h) override {
    fills.push_back({color, x, y, w, h});
    Drawable_GUIMesh::fill_rect(color, x, y, w, h);
  }
  std::vector<Fill> fills;
};

class OptionMenuLookTest : public WidgetTest {};

TEST_F(OptionMenuLookTest, HandleSitsInsideTheRightEdge) {
  OptionMenu menu;
  EXPECT_EQ(menu.get_type(), "OptionMenu");
  EXPECT_EQ(menu.get_class(), "optionmenu");
  EXPECT_TRUE(menu.can_focus());
  EXPECT_EQ(menu.get_label().get_justify(), Label::JUSTIFY_LEFT);
  ConfigItem handle(ConfigItem::STYLEBOX);
  handle.name = "style_handle_normal";
  handle.style.set_mode(StyleBox::FLAT);
  handle.style.set_flat_center_color(RGBA_Color(1, 2, 3, 255));
  menu.set_config_item(&handle);
  // The test keeps the raw pointer to read the fills after drawing and does not delete the area
  // itself.
  auto* area = new FillArea();
  menu.set_draw_area(area);
  menu.set_size(100, 25);
  menu.draw_tree();
  int found = 0;
  for (const FillArea::Fill& f : area->fills) {
    // The handle's colour tells its fill apart from the button's other rectangles.
    if (f.color != RGBA_Color(1, 2, 3, 255)) continue;
    ++found;
    // For a 100 × 25 button x is 84 less the bevel width, and y is 12 - 4 = 8.
    EXPECT_EQ(f.x, 100 - 16 - menu.get_bevel_width());
    EXPECT_EQ(f.y, (25 - 1) / 2 - 4);
    EXPECT_EQ(f.w, 12);
    EXPECT_EQ(f.h, 8);
  }
  // Without this count the loop would pass even if no handle were drawn.
  EXPECT_EQ(found, 1);
  // Other items reach the button.
  ConfigItem colour(ConfigItem::COLOR);
  colour.name = "label_color";
  colour.color = RGBA_Color(9, 8, 7, 255);
  menu.set_config_item(&colour);
  EXPECT_EQ(menu.get_label_color_normal(), RGBA_Color(9, 8, 7, 255));
  EXPECT_EQ(menu.get_handle_style().get_flat_center_color(), RGBA_Color(1, 2, 3, 255));
}

TEST_F(OptionMenuLookTest, SkinKeysBecomeItemsAndReachOptionsAndPopUp) {
  OptionMenu menu;
  MenuOption* early = menu.add_option("early");
  // Adding 100 shows that the skin's numbers went through the resolver: 7 must arrive as 107. The
  // signal is static and outlives the test, so the connection is cut below, once the late option
  // has been made.
  sigc::connection resolver =
      Skin::image_by_resource_number.connect([](int32_t n) { return 100 + n; });
  Skin skin;
  const std::vector<int32_t> margins{1, 2, 3, 4};
  const std::vector<int32_t> handle_margins{5, 6, 7, 8};
  skin.set_int_array_var("border_margins", &margins);
  skin.set_int_var("normal_texture_id", 7);
  skin.set_int_var("over_texture_id", 8);
  skin.set_int_array_var("handle_border_margins", &handle_margins);
  skin.set_int_var("handle_texture_id", 9);
  skin.set_str_var("label_color_over", "#0A0B0C");
  DynamicDataStruct option_look;
  option_look.set_str_var("label_color", "#112233");
  Skin::add_item(skin, "menu_option", option_look);
  DynamicDataStruct popup_look;
  popup_look.set_str_var("default_color", "#445566");
  Skin::add_item(skin, "popup", popup_look);
  // One option exists before the skin is set and one is added after it; the nested "menu_option"
  // look has to reach both.
  menu.set_skin_internal(&skin);
  MenuOption* late = menu.add_option("late");
  resolver.disconnect();

  EXPECT_EQ(menu.get_style_normal().get_mode(), StyleBox::TEXTURE);
  EXPECT_EQ(menu.get_style_normal().get_texture_ID(), 107);
  EXPECT_EQ(menu.get_style_normal().get_border(), Border(1, 2, 3, 4));
  EXPECT_EQ(menu.get_style_over().get_texture_ID(), 108);
  // The skin names no texture for the pressed state, so that one stays with gradients.
  EXPECT_EQ(menu.get_style_pressed().get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(menu.get_handle_style().get_texture_ID(), 109);
  EXPECT_EQ(menu.get_handle_style().get_border(), Border(5, 6, 7, 8));
  EXPECT_EQ(menu.get_label_color_over(), RGBA_Color(10, 11, 12, 255));
  EXPECT_EQ(early->get_label_color_normal(), RGBA_Color(0x11, 0x22, 0x33, 255));
  EXPECT_EQ(late->get_label_color_normal(), RGBA_Color(0x11, 0x22, 0x33, 255));
  EXPECT_EQ(menu.get_menu().get_style().get_flat_center_color(), RGBA_Color(0x44, 0x55, 0x66, 255));
}

}  // namespace
