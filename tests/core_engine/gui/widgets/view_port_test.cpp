// Viewports on the recording back end: bars, content sizes and scrolling,
// the wheel through real SDL events pumped into the platform importer.
#include "core_engine/gui/widgets/view_port.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/skin.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Both sides of the square viewport under test. The bar cases below place content exactly on this
// length and one pixel under it, so changing it moves those boundaries too.
constexpr int32_t kSide = 200;

// The viewport's inner row: the clip box's only child.
Widget* inner_row(ViewPort& view) {
  // Scrolling moves this row inside the clip box, so its position is the negated scroll value.
  return view.clip_box.get_child(0);
}

class ViewPortTest : public WidgetTest {
 protected:
  // The caller owns the viewport and the screen receives only a raw pointer, so the result has to
  // be kept for as long as the test uses it. The two flags choose horizontal and vertical
  // scrolling.
  std::unique_ptr<ViewPort> make(bool h, bool v) {
    auto view = std::make_unique<ViewPort>(h, v);
    // add_child() answers false when the widget was taken, hence the inverted checks throughout
    // these tests.
    EXPECT_FALSE(screen->add_child(view.get()));
    view->set_pos(0, 0);
    view->set_size(kSide, kSide);
    return view;
  }
};

TEST_F(ViewPortTest, BuiltWithItsNamesAndParts) {
  auto view = make(true, true);
  EXPECT_EQ(view->get_type(), "ViewPort");
  EXPECT_EQ(view->get_class(), "viewport");
  EXPECT_TRUE(view->clip_box.get_clip_horizontal());
  EXPECT_TRUE(view->clip_box.get_clip_vertical());
  // Nothing to scroll yet: both bars hidden, the row takes the whole viewport.
  EXPECT_FALSE(view->get_hscrollbar()->is_visible());
  EXPECT_FALSE(view->get_vscrollbar()->is_visible());
  EXPECT_EQ(view->clip_box.get_width(), kSide);
  EXPECT_EQ(view->clip_box.get_height(), kSide);
  // An axis that cannot scroll is not clipped either.
  auto fixed = make(false, false);
  EXPECT_FALSE(fixed->clip_box.get_clip_horizontal());
  EXPECT_FALSE(fixed->clip_box.get_clip_vertical());
}

TEST_F(ViewPortTest, BarsAndContentSizes) {
  struct Case {
    const char* name;
    bool h, v;
    int32_t content_w, content_h;
    bool hbar, vbar;
    // The content's width equals the viewport's.
    bool full_width;
  };
  // A bar appears as soon as the content reaches the viewport's size, not only when it exceeds it:
  // 200 pixels of content in a 200 pixel viewport show the bar, 199 do not. An axis built without
  // scrolling shows no bar even for content 500 wide.
  const Case cases[] = {
      {"as high as the viewport", false, true, 50, kSide, false, true, false},
      {"one pixel lower", false, true, 50, kSide - 1, false, false, true},
      {"as wide as the viewport", true, false, kSide, 50, true, false, false},
      {"one pixel narrower", true, false, kSide - 1, 50, false, false, false},
      {"no horizontal scrolling, narrow content", false, true, 50, 20, false, false, true},
      {"no horizontal scrolling, wide content", false, false, 500, 20, false, false, true},
      {"both ways over larger content", true, true, 1000, 1000, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = make(c.h, c.v);
    Widget block;
    block.set_default_min_size(c.content_w, c.content_h);
    ASSERT_FALSE(view->add_child(&block));
    // The block does not become a direct child of the viewport. add_child() hands it to an inner
    // panel, and the sizes below are measured on that panel.
    Widget* content = block.get_parent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->get_type(), "Panel");
    EXPECT_EQ(view->get_hscrollbar()->is_visible(), c.hbar);
    EXPECT_EQ(view->get_vscrollbar()->is_visible(), c.vbar);
    // A false full_width only skips this check; it does not claim that the widths differ.
    if (c.full_width) {
      EXPECT_EQ(content->get_width(), view->get_width());
    }
    // A scrolling axis keeps the content at its minimum size.
    if (c.h) {
      EXPECT_EQ(content->get_width(), c.content_w);
    }
    if (c.v) {
      EXPECT_EQ(content->get_height(), c.content_h);
    }
    // Pages are the clip box, maxima the content.
    const Range* vrange = view->get_vscrollbar()->get_range();
    const Range* hrange = view->get_hscrollbar()->get_range();
    // The ranges are kept up to date for hidden bars as well. With content 199 high and no bars,
    // the maximum is 199 and the page is min(200, 199) = 199, which leaves nothing to scroll.
    EXPECT_EQ(vrange->get_max(), content->get_height());
    EXPECT_EQ(hrange->get_max(), content->get_width());
    EXPECT_EQ(vrange->get_page_size(),
              std::min(view->clip_box.get_height(), content->get_height()));
    EXPECT_EQ(hrange->get_page_size(), std::min(view->clip_box.get_width(), content->get_width()));
    // Destroys the viewport while its block still exists. Left to the end of the scope, the block
    // would go first, being declared later.
    view.reset();
  }
}

TEST_F(ViewPortTest, ScrollValuesMoveTheInnerRowWithoutALayoutPass) {
  auto view = make(true, true);
  Widget block;
  block.set_default_min_size(1000, 1000);
  ASSERT_FALSE(view->add_child(&block));
  // Counted once the block is in place, so the layouts caused by adding it are left out and only
  // those caused by scrolling could change the number.
  const int32_t layouts = view->clip_box.get_resize_count();
  view->get_vscrollbar()->get_range()->set_val(300);
  EXPECT_EQ(inner_row(*view)->get_pos_x(), 0);
  EXPECT_EQ(inner_row(*view)->get_pos_y(), -300);
  // The draw area has to move along with the row, as no layout pass follows that could bring it
  // into line.
  EXPECT_EQ(inner_row(*view)->get_draw_area()->get_y(), -300);
  view->get_hscrollbar()->get_range()->set_val(120);
  EXPECT_EQ(inner_row(*view)->get_pos_x(), -120);
  EXPECT_EQ(inner_row(*view)->get_pos_y(), -300);
  EXPECT_EQ(inner_row(*view)->get_draw_area()->get_x(), -120);
  EXPECT_EQ(view->clip_box.get_resize_count(), layouts);
  // A layout pass of the viewport keeps the scrolled position.
  view->resize_childs();
  EXPECT_EQ(inner_row(*view)->get_pos_x(), -120);
  EXPECT_EQ(inner_row(*view)->get_pos_y(), -300);
}

TEST_F(ViewPortTest, PackDefaultAddsToTheContentWhereTheWidgetWasPut) {
  auto view = make(true, true);
  Widget first;
  Widget second;
  ASSERT_FALSE(view->add_child(&first));
  // Set before packing: the viewport must keep this position instead of placing the widget itself.
  second.set_pos(7, 9);
  ASSERT_FALSE(view->pack_default(&second, 3));
  EXPECT_EQ(second.get_parent(), first.get_parent());
  EXPECT_EQ(second.get_pos_x(), 7);
  EXPECT_EQ(second.get_pos_y(), 9);
  // Both ways of adding end in the same content panel, so one scroll position serves both widgets.
  EXPECT_EQ(first.get_parent()->get_child_count(), 2);
}

TEST_F(ViewPortTest, FollowKeepsTheViewAtTheEndAsTheContentGrows) {
  // Before the widgets: the block leaving the view at the end still moves
  // the range, whose handler counts here.
  int emitted = 0;
  auto view = make(false, true);
  Widget block;
  block.set_default_min_size(50, 1000);
  ASSERT_FALSE(view->add_child(&block));
  Range* range = view->get_vscrollbar()->get_range();
  range->value_changed.connect([&] { ++emitted; });
  view->set_vscrollbar_follow();
  // Following starts with a jump to the end, and that jump is reported once.
  EXPECT_EQ(emitted, 1);
  EXPECT_TRUE(range->get_follow());
  // Read from the range instead of assumed. With a page of 200, for example, the end lies at 1000
  // - 200 = 800 and moves to 1500 - 200 = 1300 once the block has grown, which puts the inner row
  // at -1300.
  const double page = range->get_page_size();
  EXPECT_EQ(range->get_val(), 1000 - page);
  // Changing the block's minimum is enough: the new size reaches the range without any call on the
  // viewport.
  block.set_default_min_size(50, 1500);
  EXPECT_EQ(range->get_max(), 1500);
  EXPECT_EQ(range->get_val(), 1500 - page);
  EXPECT_EQ(inner_row(*view)->get_pos_y(), -static_cast<int32_t>(1500 - page));
}

TEST_F(ViewPortTest, StepSizeAndSubSkins) {
  auto view = make(true, true);
  view->set_vscrollbar_step_size(37);
  EXPECT_EQ(view->get_vscrollbar()->get_range()->get_step_size(), 37);

  Skin skin;
  DynamicDataStruct item;
  DynamicDataStruct vertical;
  vertical.set_float_var("grabber_size", 21);
  item.set_dynamic_data_struct_var("vscrollbar", &vertical);
  skin.set_dynamic_data_struct_var("viewport", &item);
  // Remembered before the skin is set, since the skin names only the vertical bar and must leave
  // the horizontal one as it was.
  const int32_t hgrabber = view->get_hscrollbar()->get_slider()->get_grabber_size();
  view->set_skin(skin);
  EXPECT_EQ(view->get_vscrollbar()->get_slider()->get_grabber_size(), 21);
  EXPECT_EQ(view->get_hscrollbar()->get_slider()->get_grabber_size(), hgrabber);
  // A sub-item held by pointer, as the skin loader stores them.
  Skin held;
  // add_item() returns the item now stored in the outer skin, so the horizontal bar's entry is
  // added to that stored item.
  Skin* viewport_item = Skin::add_item(held, "viewport", DynamicDataStruct());
  DynamicDataStruct horizontal;
  horizontal.set_float_var("grabber_size", 9);
  Skin::add_item(*viewport_item, "hscrollbar", horizontal);
  // Takes the viewport's own item, whereas set_skin() above got the whole skin with that item
  // inside. The item has no entry for the vertical bar, which therefore keeps the 21 it was given
  // before.
  view->set_skin_internal(viewport_item);
  EXPECT_EQ(view->get_hscrollbar()->get_slider()->get_grabber_size(), 9);
  EXPECT_EQ(view->get_vscrollbar()->get_slider()->get_grabber_size(), 21);
}

// The wheel through real events: SDL's queue, the window layer, the importer.
class ViewPortWheelTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_FALSE(screen->add_child(&holder));
    // The holder covers 100 to 400 on both axes and the viewport in its corner 100 to 300, so a
    // wheel event at (150, 150) lies over both. Only what the viewport does not use is counted
    // here.
    holder.set_pos(100, 100);
    holder.set_size(300, 300);
    holder.input.connect([this](Event* e) {
      if (e->type == MOUSE_WHEEL) ++wheels_at_holder;
      return false;
    });
  }
  void TearDown() override {
    // The viewport goes before the block it shows, and the holder leaves the screen before the
    // base class tears down. The holder is a member of the fixture and still exists at that point.
    view.reset();
    holder.unparent();
    PlatformInputTest::TearDown();
  }
  // Horizontal scrolling stays on in both variants, so the tests differ only in whether the wheel
  // has a vertical range to move.
  void build(bool vertical) {
    view = std::make_unique<ViewPort>(true, vertical);
    ASSERT_FALSE(holder.add_child(view.get()));
    view->set_pos(0, 0);
    view->set_size(kSide, kSide);
    block.set_default_min_size(1000, 1000);
    ASSERT_FALSE(view->add_child(&block));
    screen->draw_tree();
  }
  double value() const { return view->get_vscrollbar()->get_range()->get_val(); }

  Widget holder;
  Widget block;
  std::unique_ptr<ViewPort> view;
  int wheels_at_holder = 0;
};

TEST_F(ViewPortWheelTest, WheelStepsByTheStepSizeAndIsUsed) {
  build(true);
  view->set_vscrollbar_step_size(25);
  // A wheel value of -1 scrolls towards the end by one step, from 0 to 25. The two events sent
  // together next count separately and reach 75, and one event the other way goes back to 50.
  run({wheel(0, -1, 150, 150)});
  EXPECT_EQ(value(), 25);
  run({wheel(0, -1, 150, 150), wheel(0, -1, 150, 150)});
  EXPECT_EQ(value(), 75);
  EXPECT_EQ(inner_row(*view)->get_pos_y(), -75);
  run({wheel(0, 1, 150, 150)});
  EXPECT_EQ(value(), 50);
  EXPECT_EQ(wheels_at_holder, 0);
  // Neither up nor down: passed on.
  run({wheel(1, 0, 150, 150)});
  EXPECT_EQ(value(), 50);
  EXPECT_EQ(wheels_at_holder, 1);
}

TEST_F(ViewPortWheelTest, WithoutVerticalScrollingTheWheelReachesTheParent) {
  build(false);
  // The content is larger than the viewport on both axes, yet the wheel neither moves the vertical
  // range nor is kept for the horizontal one.
  run({wheel(0, -1, 150, 150)});
  EXPECT_EQ(value(), 0);
  EXPECT_EQ(wheels_at_holder, 1);
}

}  // namespace
