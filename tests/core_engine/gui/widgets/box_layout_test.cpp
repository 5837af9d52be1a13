// Boxes laid out under a screen with a draw area on the recording back end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/border_box_3d.h"
#include "core_engine/gui/widgets/center_box.h"
#include "core_engine/gui/widgets/clip_box.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/v_box.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// A child of a given minimum size.
std::unique_ptr<Widget> sized(int32_t w, int32_t h) {
  auto child = std::make_unique<Widget>();
  child->set_default_min_size(w, h);
  return child;
}

using BoxTest = WidgetTest;

TEST_F(BoxTest, LinesChildrenUpAlongTheAxis) {
  struct Case {
    const char* name;
    bool vertical;
    bool homogeneous;
    bool cellspacing;
    std::vector<int32_t> mins;
    std::vector<bool> visible;
    // These two are indexed by visible child, while mins and visible cover hidden ones as well.
    std::vector<int32_t> at, size;  // of the visible children
  };
  // The box is 100 long with a separation of 5. Two visible children need three gaps, leaving 85.
  // Shared 10 : 30 that is 21 and 63, rounded down; shared equally it is 42 each. The second child
  // starts at 5 + 21 + 5 = 31. With cellspacing off the sizes still come from 85, but the leading
  // gap goes, so the children start at 0 and 0 + 21 + 5 = 26.
  const std::vector<Case> cases = {
      {"shares by minimum", false, false, true, {10, 30}, {true, true}, {5, 31}, {21, 63}},
      {"homogeneous", false, true, true, {10, 30}, {true, true}, {5, 52}, {42, 42}},
      {"cellspacing off", false, false, false, {10, 30}, {true, true}, {0, 26}, {21, 63}},
      {"invisible child", false, false, true, {10, 50, 30}, {true, false, true}, {5, 31}, {21, 63}},
      {"zero minimums share equally", false, false, true, {0, 0}, {true, true}, {5, 52}, {42, 42}},
      {"vertical", true, false, true, {10, 30}, {true, true}, {5, 31}, {21, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Box> box;
    if (c.vertical) {
      box = std::make_unique<VBox>();
    } else {
      box = std::make_unique<HBox>();
    }
    ASSERT_FALSE(screen->add_child(box.get()));
    box->set_separation(5, c.cellspacing);
    box->set_expand_homogeneous(c.homogeneous);
    std::vector<std::unique_ptr<Widget>> kids;
    for (size_t i = 0; i < c.mins.size(); ++i) {
      kids.push_back(c.vertical ? sized(0, c.mins[i]) : sized(c.mins[i], 0));
      // Hidden before it is packed, the child still gets a record but takes neither space nor a
      // gap.
      if (!c.visible[i]) kids.back()->hide();
      // The pack calls return true when they refuse a child, so false means success.
      ASSERT_FALSE(box->pack_expand(kids.back().get()));
    }
    if (c.vertical) {
      box->set_size(20, 100);
    } else {
      box->set_size(100, 20);
    }
    // Counts visible children alone, to step through at and size.
    size_t v = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
      if (!c.visible[i]) continue;
      const Widget& k = *kids[i];
      EXPECT_EQ(c.vertical ? k.get_pos_y() : k.get_pos_x(), c.at[v]) << i;
      EXPECT_EQ(c.vertical ? k.get_height() : k.get_width(), c.size[v]) << i;
      // Across the axis a child starts at 0 and fills the box's full 20.
      EXPECT_EQ(c.vertical ? k.get_pos_x() : k.get_pos_y(), 0) << i;
      EXPECT_EQ(c.vertical ? k.get_width() : k.get_height(), 20) << i;
      ++v;
    }
    EXPECT_EQ(box->get_records().size(), kids.size());
    // Destroying a child removes its record from the box, which is still alive here.
    kids.clear();
    EXPECT_TRUE(box->get_records().empty());
  }
}

TEST_F(BoxTest, SeparationLimitAndShrinkingChildren) {
  HBox box;
  ASSERT_FALSE(screen->add_child(&box));
  auto a = sized(10, 0), b = sized(30, 0), fixed = sized(7, 0);
  ASSERT_FALSE(box.pack_expand(a.get()));
  ASSERT_FALSE(box.pack_shrink(fixed.get(), 0));
  ASSERT_FALSE(box.pack_expand(b.get()));
  box.set_separation(5);
  box.set_size(100, 10);
  // The shrinking child, packed first, keeps its minimum.
  EXPECT_EQ(fixed->get_pos_x(), 5);
  EXPECT_EQ(fixed->get_width(), 7);
  // Minimum width: 7 + 10 + 30 and four separations.
  EXPECT_EQ(box.get_min_width(), 67);

  // A separation this large is refused and the old 5 stays, while a negative one is accepted and
  // makes the children overlap.
  box.set_separation(655350001);
  EXPECT_EQ(box.get_separation(), 5);
  box.set_separation(-3);
  EXPECT_EQ(box.get_separation(), -3);
  // Free 100 + 12, less 7: 105 shared 10 : 30.
  EXPECT_EQ(fixed->get_pos_x(), -3);
  // Each child starts at the end of the one before plus the separation, so a begins at 1, three
  // pixels inside the fixed child. The new separation was laid out without another set_size().
  EXPECT_EQ(a->get_pos_x(), -3 + 7 - 3);
  // 105 * 10 / 40 is 26.25 and 105 * 30 / 40 is 78.75, both rounded down.
  EXPECT_EQ(a->get_width(), 26);
  EXPECT_EQ(b->get_pos_x(), 1 + 26 - 3);
  EXPECT_EQ(b->get_width(), 78);

  // A refused child leaves no record.
  EXPECT_TRUE(box.pack_expand(nullptr));
  // The box already holds this child, so packing it again is refused just like null.
  EXPECT_TRUE(box.pack_expand(a.get()));
  EXPECT_EQ(box.get_records().size(), 3u);
  // Chaining flags.
  EXPECT_EQ(box.set_default(false)->set_next(true), &box);
  EXPECT_FALSE(box.get_default());
  EXPECT_TRUE(box.get_next());
}

TEST_F(BoxTest, ChildAddedBehindTheRecordsStopsTheLayout) {
  HBox box;
  ASSERT_FALSE(screen->add_child(&box));
  box.set_size(100, 10);
  auto stray = sized(10, 0);
  stray->set_pos(3, 4);
  // Drains the log, so that the search below sees just what the layout writes.
  lines();
  // The qualified call bypasses the box's own packing: the widget becomes a child without a
  // record, which gives the "1 vs 0" in the message.
  ASSERT_FALSE(box.Widget::add_child(stray.get()));
  box.resize_childs();
  const std::string line =
      "Box|2|Widget HorizontalBox Isnt working properly, child inconsistency detected! "
      "container size:1 vs 0";
  bool logged = false;
  for (const std::string& l : lines()) logged |= l == line;
  EXPECT_TRUE(logged);
  // The layout gave up before moving anything, so the child keeps the position it was given.
  EXPECT_EQ(stray->get_pos_x(), 3);
  EXPECT_EQ(stray->get_pos_y(), 4);
}

TEST_F(BoxTest, ConfigureReadsCheckedNumbers) {
  HBox box;
  struct Case {
    const char* name;
    const char* value;
    int32_t separation;
  };
  // All rows share one box, so a refused number leaves the separation of the row before.
  // 99999999999 does not fit an int32_t and 655350001 is over the limit, and both keep the 9 read
  // from "9px". configure() returns true even then, as the name was recognised.
  for (const Case& c : {Case{"separation", "7", 7}, Case{"cellspacing", "9px", 9},
                        Case{"separation", "99999999999", 9}, Case{"separation", "655350001", 9},
                        Case{"separation", "-2", -2}}) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(box.configure(c.name, c.value));
    EXPECT_EQ(box.get_separation(), c.separation);
    EXPECT_TRUE(box.get_cellspacing());
  }
  EXPECT_TRUE(box.configure("homogeneous", "true"));
  EXPECT_TRUE(box.is_homogeneous());
  // "yes" does not count as true, and it switches the flag off again.
  EXPECT_TRUE(box.configure("homogeneous", "yes"));
  EXPECT_FALSE(box.is_homogeneous());
  EXPECT_TRUE(box.configure("background", "#ff0000,#00ff00,h"));
  EXPECT_EQ(box.get_background_mode(), 3);
  EXPECT_EQ(box.get_background_color2(), RGBA_Color(0, 255, 0, 255));
}

TEST_F(BoxTest, SkinStylesAndDrawing) {
  HBox box;
  ASSERT_FALSE(screen->add_child(&box));
  Skin flat;
  flat.set_str_var("default_color", "#102030");
  box.set_skin_internal(&flat);
  EXPECT_EQ(box.get_style().get_mode(), StyleBox::FLAT);
  EXPECT_EQ(box.get_style().get_flat_center_color(), RGBA_Color(0x10, 0x20, 0x30, 255));
  Skin textured;
  std::vector<double> margins = {1, 2, 3, 4};
  textured.set_double_array_var("texture_border_margins", &margins);
  // A texture id of 0 is enough to put the style into texture mode.
  textured.set_int_var("texture_id", 0);
  box.set_skin_internal(&textured);
  EXPECT_EQ(box.get_style().get_mode(), StyleBox::TEXTURE);
  EXPECT_EQ(box.get_style().get_border(), Border(1, 2, 3, 4));

  // A solid background, no style, then the red debug outline.
  box.set_style(StyleBox());
  box.set_background(RGBA_Color(1, 2, 3, 255));
  box.set_visual_debug_flag(true);
  box.set_size(30, 20);
  box.queue_redraw();
  box.draw_tree();
  const GUIMesh& mesh = *static_cast<Drawable_GUIMesh*>(box.get_draw_area())->get_mesh();
  // Surfaces are in drawing order: the background comes first and the outline on top of it. The
  // empty style adds none.
  ASSERT_EQ(mesh.get_surface_count(), 2u);
  EXPECT_EQ(mesh.get_surface(0)->get_polyarray(-1)->color, RGBA_Color(1, 2, 3, 255));
  EXPECT_EQ(mesh.get_surface(1)->get_polyarray(-1)->color, RGBA_Color(255, 0, 0, 255));
}

TEST_F(BoxTest, CenterAndClipBoxes) {
  CenterBox centre;
  ASSERT_FALSE(screen->add_child(&centre));
  auto a = sized(20, 10), b = sized(31, 11);
  ASSERT_FALSE(centre.add_child(a.get()));
  ASSERT_FALSE(centre.add_child(b.get()));
  centre.set_size(100, 60);
  // CenterBox gives a child its minimum size and centres it by itself, so the two children lie
  // over one another.
  EXPECT_EQ(a->get_width(), 20);
  EXPECT_EQ(a->get_pos_x(), 40);
  EXPECT_EQ(a->get_pos_y(), 25);
  // The halves are taken before subtracting: 100 / 2 - 31 / 2 = 50 - 15 = 35, where (100 - 31) / 2
  // would give 34.
  EXPECT_EQ(b->get_pos_x(), 50 - 15);
  EXPECT_EQ(b->get_pos_y(), 30 - 5);

  ClipBox clip;
  ASSERT_FALSE(screen->add_child(&clip));
  // The child's size has no say in the minimum of a clipped axis, which stays at 5 even after the
  // wide child is added.
  EXPECT_EQ(clip.get_min_width(), 5);
  EXPECT_EQ(clip.get_min_height(), 5);
  EXPECT_EQ(clip.get_max_alloc_width(), 0);
  EXPECT_EQ(clip.get_max_alloc_height(), 0);
  EXPECT_TRUE(clip.get_draw_area()->is_clipping());
  auto wide = sized(300, 10);
  wide->set_pos(7, 9);
  ASSERT_FALSE(clip.add_child(wide.get()));
  wide->set_size(300, 10);
  clip.set_size(100, 50);
  // Clipped on both axes the child keeps its place and size.
  EXPECT_EQ(wide->get_pos_x(), 7);
  EXPECT_EQ(wide->get_width(), 300);
  EXPECT_EQ(clip.get_min_width(), 5);
  // With horizontal clipping off, the width follows the child again: the minimum becomes its 300,
  // and the layout moves it to x = 0 and stretches it to the full 400. The vertical axis still
  // clips, so y and height stay as they were.
  clip.set_clip_horizontal(false);
  EXPECT_EQ(clip.get_min_width(), 300);
  clip.set_size(400, 50);
  EXPECT_EQ(wide->get_pos_x(), 0);
  EXPECT_EQ(wide->get_pos_y(), 9);
  EXPECT_EQ(wide->get_width(), 400);
  EXPECT_EQ(wide->get_height(), 10);
}

TEST_F(BoxTest, MultiLayerBorderBoxKeepsOffsetsFromTheFarBorders) {
  BorderBox box;
  ASSERT_FALSE(screen->add_child(&box));
  box.set_borders(5, 5, 5, 5);
  box.enable_multi_layer(true);
  auto badge = sized(20, 10);
  badge->set_size(20, 10);
  // In a multi-layer box a negative position is a distance from the far border. At width 200 and a
  // border of 5 the badge lands at 200 - 5 - 20 - 10 = 165.
  badge->set_pos(-10, -10);
  auto content = sized(0, 0);
  ASSERT_FALSE(box.add_child(badge.get()));
  ASSERT_FALSE(box.add_child(content.get()));
  // The second size shows that the offset itself is remembered: the layout has overwritten the
  // badge's position with 165 by then, yet at width 300 it goes to 265.
  for (auto [w, h] : {std::pair{200, 100}, std::pair{300, 150}}) {
    SCOPED_TRACE(w);
    box.set_size(w, h);
    EXPECT_EQ(badge->get_pos_x(), w - 5 - 20 - 10);
    EXPECT_EQ(badge->get_pos_y(), h - 5 - 10 - 10);
    EXPECT_EQ(badge->get_width(), 20);
    EXPECT_EQ(content->get_pos_x(), 5);
    EXPECT_EQ(content->get_width(), w - 10);
    EXPECT_EQ(content->get_height(), h - 10);
  }
  // Each child added has a placement, which goes when the child is removed.
  EXPECT_EQ(box.get_placements().size(), 2u);
  box.remove_child(badge.get());
  EXPECT_EQ(box.get_placements().size(), 1u);

  // One layer: every child fills the inside.
  BorderBox plain;
  ASSERT_FALSE(screen->add_child(&plain));
  plain.set_borders(1, 2, 3, 4);
  auto inner = sized(10, 10);
  ASSERT_FALSE(plain.add_child(inner.get()));
  // Borders are given as left, top, right, bottom, so the minimum is 10 + 1 + 3 wide and 10 + 2 +
  // 4 high.
  EXPECT_EQ(plain.get_min_width(), 14);
  EXPECT_EQ(plain.get_min_height(), 16);
  plain.set_size(50, 40);
  EXPECT_EQ(inner->get_pos_x(), 1);
  EXPECT_EQ(inner->get_pos_y(), 2);
  EXPECT_EQ(inner->get_width(), 46);
  EXPECT_EQ(inner->get_height(), 34);
}

TEST_F(BoxTest, BorderBoxPaddingAndTheRaisedFrame) {
  struct Case {
    const char* value;
    Border want;
  };
  // The first number sets top and bottom, the second left and right, and a single one sets all
  // four sides. A negative number leaves its pair at the 1 set beforehand, and text with no usable
  // number leaves all four sides alone.
  for (const Case& c :
       {Case{"4px 6px", Border(6, 4, 6, 4)}, Case{"3px", Border(3, 3, 3, 3)},
        Case{"-1px 2px", Border(2, 1, 2, 1)}, Case{"7px -1px", Border(1, 7, 1, 7)},
        Case{"99999999999px", Border(1, 1, 1, 1)}, Case{"px", Border(1, 1, 1, 1)}}) {
    SCOPED_TRACE(c.value);
    BorderBox box;
    box.set_borders(1, 1, 1, 1);
    EXPECT_TRUE(box.configure("padding", c.value));
    EXPECT_EQ(box.get_borders(), c.want);
  }
  BorderBox layered;
  EXPECT_TRUE(layered.configure("multi-layer", "true"));
  EXPECT_TRUE(layered.is_multi_layer());

  BorderBox3D raised;
  EXPECT_EQ(raised.get_borders(), Border(-1, -1, -1, -1));
  EXPECT_EQ(raised.get_style().get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(raised.get_style().get_border(), Border(2, 2, 2, 2));
  // The raised box reports the type and class of its base.
  EXPECT_EQ(raised.get_type(), "BorderBox");
  EXPECT_EQ(raised.get_class(), "borderbox");
}

}  // namespace
