// Widget bars in a Screen driven by SDL events through the platform importer.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/h_widget_bar.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/v_widget_bar.h"
#include "core_engine/gui/widgets/widget_bar.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// Item widths are chosen against this length: 150 fits into the bar, 300 does not.
constexpr int32_t kBarWidth = 200;
constexpr int32_t kBarHeight = 20;
constexpr int32_t kItemHeight = 12;

// One recorded draw_rect() call, with its arguments in the order they were passed.
struct Rect {
  RGBA_Color color;
  int32_t x, y, w, h;
};

// Notes each rectangle and then passes it on to the base class, so the area still builds its mesh
// as usual.
class OutlineArea : public Drawable_GUIMesh {
 public:
  void draw_rect(const RGBA_Color& c, int32_t x, int32_t y, int32_t w, int32_t h) override {
    rects.push_back({c, x, y, w, h});
    Drawable_GUIMesh::draw_rect(c, x, y, w, h);
  }
  std::vector<Rect> rects;
};

class WidgetBarTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_FALSE(screen->add_child(&holder));
    holder.set_pos(0, 0);
    holder.set_size(640, 480);
    // Counts the wheel events that a bar lets through; zero means that the bar used them.
    holder.input.connect([this](Event* e) {
      if (e->type == MOUSE_WHEEL) ++wheels_reaching_holder;
      return false;
    });
  }
  void TearDown() override {
    holder.unparent();
    PlatformInputTest::TearDown();
  }
  // The bar at (20, 40) in the holder with one item of the given width.
  void place(WidgetBar& bar, Panel& item, int32_t item_width) {
    ASSERT_FALSE(holder.add_child(&bar));
    bar.set_pos(20, 40);
    ASSERT_FALSE(bar.add_child(&item));
    item.set_default_min_size(item_width, kItemHeight);
    bar.set_size(kBarWidth, kBarHeight);
  }
  // Each event gets a frame of its own, so its effect is complete before the next one is sent.
  void send(SDL_Event e) {
    push(e);
    frame();
  }
  // Aims at the widget's centre as it lies now, so a button that moved with a layout is still hit.
  // The motion comes first and carries the distance from the previous click, which is why the last
  // position is kept.
  void click(Widget& w) {
    const int x = w.get_global_x() + w.get_width() / 2;
    const int y = w.get_global_y() + w.get_height() / 2;
    send(motion(x, y, x - last_x, y - last_y));
    last_x = x;
    last_y = y;
    send(button(true, SDL_BUTTON_LEFT, x, y));
    send(button(false, SDL_BUTTON_LEFT, x, y));
  }

  Panel holder;
  int wheels_reaching_holder = 0;
  int last_x = 0;
  int last_y = 0;
};

TEST_F(WidgetBarTest, ButtonsShowOnlyWhileTheContentDoesNotFit) {
  HWidgetBar bar;
  Panel item;
  place(bar, item, 150);
  struct Case {
    int32_t content_width;
    bool buttons;
  };
  for (const Case& c : {Case{150, false}, Case{300, true}}) {
    SCOPED_TRACE(c.content_width);
    // A leftover offset, so that the check for 0 below proves that the layout pass puts the
    // content back to the start.
    bar.get_content_panel()->set_pos(-7, 0);
    item.set_default_min_size(c.content_width, kItemHeight);
    bar.resize_childs();
    EXPECT_EQ(bar.get_content_panel()->get_width(), c.content_width);
    EXPECT_EQ(bar.get_previous_button()->is_visible(), c.buttons);
    EXPECT_EQ(bar.get_next_button()->is_visible(), c.buttons);
    EXPECT_EQ(bar.get_content_panel()->get_pos_x(), 0);
    const int32_t buttons =
        c.buttons ? bar.get_previous_button()->get_width() + bar.get_next_button()->get_width() : 0;
    // The buttons take their room from the clip box: it spans all 200 pixels while they are hidden
    // and 200 less both button widths while they show.
    EXPECT_EQ(bar.get_clip_box()->get_width(), kBarWidth - buttons);
  }
  // The bar reports no type name of its own.
  EXPECT_EQ(bar.get_type(), "Widget");
}

TEST_F(WidgetBarTest, ButtonPressesScrollByTheStepWithoutPassingTheEnds) {
  HWidgetBar bar;
  Panel item;
  place(bar, item, 300);
  Panel* content = bar.get_content_panel();
  ASSERT_TRUE(bar.get_previous_button()->is_visible());
  content->set_pos(-5, content->get_pos_y());
  click(*bar.get_previous_button());
  // A press adds the whole step without cutting it at 0: -5 + 15 = 10. The second press finds the
  // content's start already inside the clip box and changes nothing.
  EXPECT_EQ(content->get_pos_x(), 10);
  click(*bar.get_previous_button());
  EXPECT_EQ(content->get_pos_x(), 10);

  // The content's end exactly at the clip box's edge: nothing further.
  const int32_t end_inside = bar.get_clip_box()->get_width() - content->get_width();
  content->set_pos(end_inside, content->get_pos_y());
  click(*bar.get_next_button());
  EXPECT_EQ(content->get_pos_x(), end_inside);
  content->set_pos(0, content->get_pos_y());
  bar.set_step(40);
  click(*bar.get_next_button());
  EXPECT_EQ(content->get_pos_x(), -40);
}

TEST_F(WidgetBarTest, WheelOverAChildScrollsAndStopsAtTheBar) {
  HWidgetBar bar;
  Panel item;
  place(bar, item, 300);
  const int x = item.get_global_x() + 5;
  const int y = item.get_global_y() + 5;
  // The pointer is moved over the item first; the wheel events then use the same point.
  send(motion(x, y, x, y));
  send(wheel(0, -1, x, y));
  // The vertical wheel moves a horizontal bar's content along x, by the default step because
  // set_step() was not called.
  EXPECT_EQ(bar.get_content_panel()->get_pos_x(), -WidgetBar::kDefaultStep);
  send(wheel(0, 1, x, y));
  EXPECT_EQ(bar.get_content_panel()->get_pos_x(), 0);
  EXPECT_EQ(wheels_reaching_holder, 0);
}

TEST_F(WidgetBarTest, DefaultMinimumFollowsTheContentAcrossTheAxis) {
  HWidgetBar h;
  Panel h_item;
  place(h, h_item, 150);
  // Along its axis a bar asks for one pixel only, as longer content can be scrolled. Across the
  // axis it needs the content's full minimum, here 12.
  EXPECT_EQ(h.get_default_min_width(), 1);
  EXPECT_EQ(h.get_default_min_height(), h.get_content_panel()->get_min_height());
  EXPECT_EQ(h.get_default_min_height(), kItemHeight);

  VWidgetBar v;
  Panel v_item;
  ASSERT_FALSE(holder.add_child(&v));
  ASSERT_FALSE(v.add_child(&v_item));
  v_item.set_default_min_size(30, 500);
  v.set_size(40, 200);
  EXPECT_EQ(v.get_default_min_width(), 30);
  EXPECT_EQ(v.get_default_min_height(), 1);
  // 500 pixels of content in a bar 200 high, so the buttons show just as they do on the horizontal
  // bar.
  EXPECT_TRUE(v.get_next_button()->is_visible());
  EXPECT_EQ(v.get_content_panel()->get_pos_y(), 0);
  v.scroll_forward();
  EXPECT_EQ(v.get_content_panel()->get_pos_y(), -WidgetBar::kDefaultStep);
}

TEST_F(WidgetBarTest, AnotherOrientationBuildsButNeverScrolls) {
  // 2 selects neither axis, so the bar has no direction to measure or scroll in.
  WidgetBar bar(2);
  Panel item;
  place(bar, item, 300);
  EXPECT_EQ(bar.get_default_min_width(), 0);
  EXPECT_EQ(bar.get_default_min_height(), 0);
  Panel* content = bar.get_content_panel();
  content->set_pos(-5, 0);
  bar.scroll_back();
  bar.scroll_forward();
  EXPECT_EQ(content->get_pos_x(), -5);
  // The layout pass of a horizontal bar would set the offset back to 0; here it stays at -5.
  bar.resize_childs();
  EXPECT_EQ(content->get_pos_x(), -5);
}

TEST_F(WidgetBarTest, VisualDebugOutline) {
  HWidgetBar bar;
  auto* area = new OutlineArea();
  // The bar belongs to no screen in this test, so draw() is called directly and the area sees only
  // the bar's own rectangles.
  bar.set_draw_area(area);
  bar.set_size(kBarWidth, kBarHeight);
  bar.draw();
  // The outline depends on the flag alone; without it the bar draws no rectangle.
  EXPECT_TRUE(area->rects.empty());
  bar.set_visual_debug_flag(true);
  bar.draw();
  ASSERT_EQ(area->rects.size(), 1u);
  EXPECT_EQ(area->rects[0].color, RGBA_Color(116, 160, 216, 255));
  EXPECT_EQ(area->rects[0].w, kBarWidth);
  EXPECT_EQ(area->rects[0].h, kBarHeight);
}

}  // namespace
