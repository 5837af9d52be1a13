// Radio buttons, separators, shading panels and snap panels on the
// recording back end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/radio_button.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/shading_panel.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/snap_panel.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Also holds outlines, where x2 and y2 are the width and height rather than an end point.
struct Line {
  RGBA_Color color;
  int32_t x1, y1, x2, y2;
  bool operator==(const Line&) const = default;
};

// A GUI-mesh area that keeps its lines and outlines.
class LineArea : public Drawable_GUIMesh {
 public:
  // Records the call and then forwards it, so the mesh is still built as in a plain drawing area.
  void draw_line(const RGBA_Color& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    lines.push_back({c, x1, y1, x2, y2});
    Drawable_GUIMesh::draw_line(c, x1, y1, x2, y2);
  }
  void draw_rect(const RGBA_Color& c, int32_t x, int32_t y, int32_t w, int32_t h) override {
    outlines.push_back({c, x, y, w, h});
    Drawable_GUIMesh::draw_rect(c, x, y, w, h);
  }
  std::vector<Line> lines;
  std::vector<Line> outlines;
};

using SmallWidgetsTest = WidgetTest;

TEST_F(SmallWidgetsTest, RadioButtonsShareAGroup) {
  RadioButton first;
  // Passing the first button's group to the constructor joins the two; without it, pushing one
  // would not release the other.
  RadioButton second(first.get_group());
  EXPECT_EQ(first.get_type(), "RadioButton");
  EXPECT_NE(dynamic_cast<ToggleButtonGroup*>(first.get_group()), nullptr);
  EXPECT_EQ(first.get_group()->get_widget_count(), 2);
  first.push_signal();
  second.push_signal();
  EXPECT_FALSE(first.is_pushed());
  EXPECT_TRUE(second.is_pushed());
  // Pushing the selected button again leaves it pushed, so a group with a selection does not lose
  // it through a click.
  second.push_signal();
  EXPECT_TRUE(second.is_pushed());
}

TEST_F(SmallWidgetsTest, SeparatorConstructionAndLines) {
  Separator plain;
  EXPECT_EQ(plain.get_type(), "Separator");
  EXPECT_EQ(plain.get_default_min_width(), 2);
  EXPECT_EQ(plain.get_line_mode(), Separator::LINE_NONE);
  EXPECT_EQ(plain.get_style().get_mode(), StyleBox::NONE);
  // The second flag gives the bevelled look with a top line. With the first flag set as well, as
  // in `lined`, the style box stays NONE.
  Separator bevelled(false, true);
  EXPECT_EQ(bevelled.get_line_mode(), Separator::LINE_TOP);
  EXPECT_EQ(bevelled.get_style().get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(bevelled.get_style().get_flat_center_color(), RGBA_Color(190, 190, 190, 255));
  Separator lined(true, true);
  EXPECT_EQ(lined.get_style().get_mode(), StyleBox::NONE);

  struct Case {
    const char* line;
    int32_t height;
    int32_t y;  // -1: no line
  };
  const RGBA_Color white(255, 255, 255, 255);
  // The middle line is at (height - 1) / 2 in whole numbers: 4 for height 10, 0 for height 1 and 3
  // for height 7. An unknown name such as "anything" is drawn as the middle line.
  for (const Case& c : {Case{"top", 10, 0}, Case{"middle", 10, 4}, Case{"bottom", 10, 9},
                        Case{"middle", 1, 0}, Case{"anything", 7, 3}}) {
    SCOPED_TRACE(std::string(c.line) + " " + std::to_string(c.height));
    Separator s;
    // The area is handed to the separator and not deleted here; the pointer is kept to read what
    // was recorded.
    auto* area = new LineArea();
    s.set_draw_area(area);
    s.set_size(40, c.height);
    EXPECT_TRUE(s.configure("line", c.line));
    s.draw_tree();
    // The last pixel is inclusive, so a width of 40 ends at x 39.
    EXPECT_EQ(area->lines, std::vector<Line>{(Line{white, 0, c.y, 39, c.y})});
  }
  Separator coloured;
  auto* area = new LineArea();
  coloured.set_draw_area(area);
  coloured.set_size(20, 4);
  EXPECT_TRUE(coloured.configure("color", "#FF0000"));
  coloured.set_line_mode(Separator::LINE_TOP);
  // The debug flag adds a white outline around the whole widget. It is drawn last, which is why
  // back() is compared.
  coloured.set_visual_debug_flag(true);
  coloured.draw_tree();
  ASSERT_EQ(area->lines.size(), 1u);
  EXPECT_EQ(area->lines[0].color, RGBA_Color(255, 0, 0, 255));
  ASSERT_FALSE(area->outlines.empty());
  EXPECT_EQ(area->outlines.back(), (Line{white, 0, 0, 20, 4}));
  Separator none;
  auto* quiet = new LineArea();
  none.set_draw_area(quiet);
  none.set_size(20, 4);
  none.draw_tree();
  EXPECT_TRUE(quiet->lines.empty());
}

TEST_F(SmallWidgetsTest, SnapPanelFollowsItsParent) {
  Widget parent;
  parent.set_draw_area(new Drawable_GUIMesh());
  parent.set_size(200, 100);
  SnapPanel snap;
  snap.set_default_min_size(10, 12);
  EXPECT_EQ(snap.get_align(), SnapPanel::ALIGN_BOTTOM);
  ASSERT_FALSE(parent.add_child(&snap));
  // Aligned to the bottom, the panel keeps its minimum height of 12 and takes the parent's width:
  // 100 - 12 = 88, and after the resize 150 - 12 = 138.
  EXPECT_EQ(snap.get_pos_y(), 88);
  EXPECT_EQ(snap.get_width(), 200);
  parent.set_size(300, 150);
  EXPECT_EQ(snap.get_pos_y(), 138);
  EXPECT_EQ(snap.get_width(), 300);
  struct Case {
    int32_t align, x, y, w, h;
  };
  // Alignments 0 to 3 are left, top, right and bottom. The panel fills the edge and takes its own
  // minimum across it, so the right edge puts it at x 300 - 10 = 290.
  for (const Case& c : {Case{0, 0, 0, 10, 150}, Case{1, 0, 0, 300, 12}, Case{2, 290, 0, 10, 150},
                        Case{3, 0, 138, 300, 12}}) {
    SCOPED_TRACE(c.align);
    snap.set_align(c.align);
    EXPECT_EQ(snap.get_pos_x(), c.x);
    EXPECT_EQ(snap.get_pos_y(), c.y);
    EXPECT_EQ(snap.get_width(), c.w);
    EXPECT_EQ(snap.get_height(), c.h);
  }
  // An alignment outside 0 to 3 is stored but places nothing. The panel stays at 138 when the
  // parent grows to 200, where a bottom alignment would give 188.
  snap.set_align(7);
  EXPECT_EQ(snap.get_pos_y(), 138);
  parent.set_size(400, 200);
  EXPECT_EQ(snap.get_pos_y(), 138);
  EXPECT_EQ(snap.get_align(), 7);
  // Its own minimum grows: it snaps again.
  snap.set_align(SnapPanel::ALIGN_BOTTOM);
  snap.set_default_min_size(10, 30);
  // The parent is 200 high and the minimum is now 30, so the panel moves to 170 without a resize
  // of the parent.
  EXPECT_EQ(snap.get_pos_y(), 170);
  // Moved to another parent: the first one's resizes no longer reach it.
  Widget other;
  other.set_draw_area(new Drawable_GUIMesh());
  other.set_size(50, 60);
  snap.unparent();
  ASSERT_FALSE(other.add_child(&snap));
  EXPECT_EQ(snap.get_pos_y(), 30);
  // A connection left to the old parent would move the panel to 500 - 30 = 470.
  parent.set_size(500, 500);
  EXPECT_EQ(snap.get_pos_y(), 30);
  snap.unparent();
}

TEST_F(SmallWidgetsTest, ShadingPanelPartsAndToggle) {
  ShadingPanel panel;
  EXPECT_EQ(panel.get_type(), "ShadingPanel");
  EXPECT_EQ(panel.get_class(), "shading_panel");
  EXPECT_EQ(panel.get_content().get_class(), "shading_panel");
  EXPECT_FALSE(panel.get_button()->can_focus());
  EXPECT_EQ(panel.get_button()->get_content(), panel.get_button()->get_child(0));
  EXPECT_EQ(panel.get_icon()->get_default_min_width(), 16);
  EXPECT_EQ(panel.get_title_label().get_input_mode(), Widget::INPUT_IGNORE);
  panel.set_title("Title");
  EXPECT_EQ(panel.get_title_label().get_text(), "Title");
  Widget inner;
  // add_child passes the widget on to the content area, so its parent is the content and not the
  // shading panel.
  ASSERT_FALSE(panel.add_child(&inner));
  EXPECT_EQ(inner.get_parent(), &panel.get_content());
  int toggles = 0;
  panel.shading_toggled.connect([&toggles] { ++toggles; });
  EXPECT_FALSE(panel.is_shaded());
  panel.get_button()->push_signal();
  EXPECT_TRUE(panel.is_shaded());
  panel.get_button()->push_signal();
  EXPECT_FALSE(panel.is_shaded());
  EXPECT_EQ(toggles, 2);
  // The child leaves the panel while both still exist; it is a local object of this test.
  inner.unparent();
}

TEST_F(SmallWidgetsTest, ShadingPanelSubSkins) {
  ShadingPanel panel;
  Skin skin;
  // The two item names cross over: "caption" colours the title label, and "title" colours the
  // background of the caption bar.
  DynamicDataStruct caption;
  caption.set_str_var("label_color", "#112233");
  DynamicDataStruct title;
  title.set_str_var("default_color", "#445566");
  Skin::add_item(skin, "caption", caption);
  Skin::add_item(skin, "title", title);
  panel.set_skin_internal(&skin);
  EXPECT_EQ(panel.get_title_label().get_color(), RGBA_Color(0x11, 0x22, 0x33, 255));
  EXPECT_EQ(panel.get_caption()->get_style().get_flat_center_color(),
            RGBA_Color(0x44, 0x55, 0x66, 255));
}

using ShadingEventsTest = DispatchTest;

TEST_F(ShadingEventsTest, LeftDoubleClickOnTheTitleBarToggles) {
  ShadingPanel panel;
  place(*screen, panel, 10, 10, 200, 100);
  int toggles = 0;
  panel.shading_toggled.connect([&toggles] { ++toggles; });
  // The caption's offset inside the panel is added to the panel's position, and 4 more pixels put
  // the pointer inside the bar, clear of its edge.
  const int32_t x = 10 + panel.get_caption()->get_global_x() - panel.get_global_x() + 4;
  const int32_t y = 10 + 4;
  move_to(x, y);
  button(true, x, y);
  button(false, x, y);
  // 50 ms between the two clicks is short enough for a double click. The four button events
  // together must give a single toggle.
  step_ms(50);
  button(true, x, y);
  button(false, x, y);
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(panel.is_shaded());
  panel.unparent();
}

}  // namespace
