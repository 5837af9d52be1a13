/*
 * Checks how the root screen lays out its children, answers window events, applies its skin and
 * cleans up, with a recording renderer in place of a real window. The fixture gives the renderer a
 * 100 by 100 video mode and creates a fresh screen for each test. The screen remembers its
 * previous size in static state, so the fixture resets that before and after a test. Tests then
 * resize the screen or hand it events and compare child geometry, signals and recorded renderer
 * calls.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

class ScreenTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    Screen::reset_previous_size_for_tests();
    // The mode is set before the screen is created, as it is the lower limit for the screen's
    // size. The tests use larger sizes unless they check that limit.
    renderer->current_mode.width = 100;
    renderer->current_mode.height = 100;
    root = std::make_unique<Screen>();
    root->set_draw_area(new Drawable_GUIMesh());
  }
  void TearDown() override {
    root.reset();
    Screen::reset_previous_size_for_tests();
    WidgetTest::TearDown();
  }
  // Relies on the widget fixture having installed a RecordingRenderer; the cast is not checked.
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }
  std::unique_ptr<Screen> root;
};

TEST_F(ScreenTest, LayoutFollowsTheWindow) {
  Widget placed, empty;
  placed.set_pos(30, 40);
  placed.set_size(10, 10);
  ASSERT_FALSE(root->add_child(&placed));
  ASSERT_FALSE(root->add_child(&empty));
  // After the reset there is no earlier size to scale from, so the first resize keeps the placed
  // child at (30, 40). A child without a size is stretched over the whole screen.
  root->set_size(1000, 500);
  EXPECT_EQ(placed.get_pos_x(), 30);
  EXPECT_EQ(placed.get_pos_y(), 40);
  EXPECT_EQ(empty.get_width(), 1000);
  EXPECT_EQ(empty.get_height(), 500);

  Widget moved;
  moved.set_pos(100, 50);
  moved.set_size(10, 10);
  ASSERT_FALSE(root->add_child(&moved));
  // Both sides double from 1000 by 500, so the child at (100, 50) moves to (200, 100).
  root->set_size(2000, 1000);
  EXPECT_EQ(moved.get_pos_x(), 200);
  EXPECT_EQ(moved.get_pos_y(), 100);
  EXPECT_EQ(empty.get_width(), 2000);
  EXPECT_EQ(empty.get_height(), 1000);
  EXPECT_EQ(empty.get_pos_x(), 0);
}

TEST_F(ScreenTest, WindowEvents) {
  root->set_size(300, 200);
  int quits = 0;
  std::vector<bool> focus;
  root->quit.connect([&] { ++quits; });
  root->window_focus_changed.connect([&](Event::FocusChange* f) { focus.push_back(f->focus_in); });
  struct Case {
    const char* name;
    int32_t type;
    bool ignores;
    bool answer;
    int32_t width_after;
    std::vector<std::string> calls;
  };
  // The cases share one screen and run in order, so the width carries over: the ignored resize
  // leaves 300, and the next one sets the 400 that the later cases still expect. An ignored resize
  // still counts as handled; a focus change signals its listeners but answers false.
  const Case cases[] = {
      {"resize ignored", WINDOW_RESIZE, true, true, 300, {"ignores_resize"}},
      {"resize", WINDOW_RESIZE, false, true, 400, {"ignores_resize", "window_resized"}},
      {"quit", QUIT_PROGRAM, false, true, 400, {}},
      {"focus", FOCUS_CHANGE, false, false, 400, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rec()->ignores_resize_answer = k.ignores;
    rec()->clear_calls();
    Event e;
    e.type = k.type;
    // The fields that belong to the event's type are filled in; the others are not meant to be
    // read.
    if (k.type == WINDOW_RESIZE) {
      e.resize.new_width = 400;
      e.resize.new_height = 250;
    } else if (k.type == FOCUS_CHANGE) {
      e.focus_change.focus_in = true;
    }
    EXPECT_EQ(root->handle_event(&e), k.answer);
    EXPECT_EQ(root->get_width(), k.width_after);
    EXPECT_EQ(rec()->call_names({"ignores_resize", "window_resized"}), k.calls);
  }
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(focus, std::vector<bool>{true});
}

TEST_F(ScreenTest, ResizeRecordsTheNewSize) {
  root->set_size(300, 200);
  rec()->clear_calls();
  Event e;
  e.type = WINDOW_RESIZE;
  e.resize.new_width = 400;
  e.resize.new_height = 250;
  ASSERT_TRUE(root->handle_event(&e));
  for (const auto& call : rec()->calls()) {
    if (call.name == "window_resized") {
      EXPECT_EQ(call.args, (std::vector<int64_t>{400, 250}));
    }
  }
  EXPECT_EQ(root->get_height(), 250);
}

TEST_F(ScreenTest, WindowChildWithoutDockAndSkin) {
  Widget window;
  window.config_widget("Window");
  EXPECT_FALSE(root->add_child(&window));
  EXPECT_EQ(window.get_parent(), root.get());

  Skin skin;
  DynamicDataStruct item;
  item.set_int_var("texture_id", 3);
  skin.set_dynamic_data_struct_var("screen", &item);
  // The handler turns the skin's texture number 3 into 13. The signal is static, so it is cleared
  // below to keep the handler from reaching other tests.
  Skin::image_by_resource_number.connect([](int32_t n) { return n + 10; });
  root->set_skin(skin);
  EXPECT_EQ(root->get_style().get_mode(), StyleBox::TEXTURE);
  EXPECT_EQ(root->get_style().get_texture_ID(), 13);
  Skin::image_by_resource_number.clear();
  DynamicDataStruct none;
  // The word "none" in place of a number drops the texture, and the screen falls back to flat
  // black.
  none.set_str_var("texture_id", "none");
  skin.set_dynamic_data_struct_var("screen", &none);
  root->set_skin(skin);
  EXPECT_EQ(root->get_style().get_mode(), StyleBox::FLAT);
  EXPECT_EQ(root->get_style().get_flat_center_color(), RGBA_Color(0, 0, 0, 255));
}

TEST_F(ScreenTest, MaximizeWindowKeepsTheBorders) {
  root->set_size(300, 200);
  Widget w;
  ASSERT_FALSE(root->add_child(&w));
  // The borders are left, top, right and bottom. The window starts at (10, 20) and gets 300 - 10 -
  // 30 = 260 by 200 - 20 - 40 = 140.
  root->set_maximize_borders(10, 20, 30, 40);
  root->maximize_window(&w);
  EXPECT_EQ(w.get_pos_x(), 10);
  EXPECT_EQ(w.get_pos_y(), 20);
  EXPECT_EQ(w.get_width(), 260);
  EXPECT_EQ(w.get_height(), 140);
}

}  // namespace

namespace {

TEST_F(ScreenTest, DestroyingTheScreenClearsTheTooltipRegistry) {
  Widget tip;
  TooltipRegistry& registry = dispatcher->get_tooltip_registry();
  registry.register_widget(&tip, "tip");
  ASSERT_EQ(registry.find("tip"), &tip);
  // The widget itself lives on; just its registration goes. TearDown resets the same pointer
  // again, which does nothing once it is empty.
  root.reset();
  EXPECT_EQ(registry.find("tip"), nullptr);
}

}  // namespace

namespace {

TEST_F(ScreenTest, NeverSmallerThanTheVideoMode) {
  // Both sides are below the 100 by 100 mode, so each is raised to 100.
  root->set_size(50, 60);
  EXPECT_EQ(root->get_width(), 100);
  EXPECT_EQ(root->get_height(), 100);
  EXPECT_EQ(root->get_type(), "Screen");
  EXPECT_EQ(root->get_class(), "screen");
}

}  // namespace
