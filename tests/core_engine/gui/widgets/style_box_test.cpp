/*
 * Checks the values a StyleBox holds, the helpers that fill one in, and the primitives each
 * drawing mode produces. RecordingArea stands in for the mesh area: draw_style() calls its
 * overridden primitives, and each call is written to `out` as one line of text. The drawing test
 * compares those lines with literal strings, so the order of the primitives matters as much as
 * their numbers. The remaining tests work on the box alone and read the fixture's log for rejected
 * indices.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/style_box_config.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Channels are joined as red, green, blue, alpha; the expected strings in DrawingByMode rely on
// this order.
std::string text(const RGBA_Color& c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) +
         "," + std::to_string(c.alpha);
}

// A real mesh area that also writes down each primitive it is asked for.
class RecordingArea : public Drawable_GUIMesh {
 public:
  // Writes the call down first and then passes it on, so the real mesh is still built.
  void fill_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w, int32_t h) override {
    out.push_back("fill " + rect(x, y, w, h) + " " + text(color));
    Drawable_GUIMesh::fill_rect(color, x, y, w, h);
  }
  void draw_line(const RGBA_Color& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    out.push_back("line " + rect(x1, y1, x2, y2) + " " + text(color));
    Drawable_GUIMesh::draw_line(color, x1, y1, x2, y2);
  }
  // The expected strings show the corner order: top left, top right, bottom left, bottom right.
  void fill_gradient(const std::array<RGBA_Color, 4>& c, int32_t x, int32_t y, int32_t w,
                     int32_t h) override {
    out.push_back("grad " + rect(x, y, w, h) + " " + text(c[0]) + " " + text(c[1]) + " " +
                  text(c[2]) + " " + text(c[3]));
    Drawable_GUIMesh::fill_gradient(c, x, y, w, h);
  }
  // Recorded without being passed on, unlike the other primitives, so the id in the test need not
  // name a loaded texture.
  void draw_texture_border(uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h, const Border& b,
                           const RGBA_Color& color, int32_t mode, int32_t param) override {
    out.push_back("nine " + std::to_string(id) + " " + rect(x, y, w, h) + " " +
                  rect(b.left, b.top, b.right, b.bottom) + " " + text(color) + " " +
                  std::to_string(mode) + " " + std::to_string(param));
  }
  // Joins any four numbers, so it serves line end points and border widths as well as rectangles.
  static std::string rect(int32_t a, int32_t b, int32_t c, int32_t d) {
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
           std::to_string(d);
  }
  std::vector<std::string> out;
};

using StyleBoxTest = WidgetTest;

TEST_F(StyleBoxTest, DefaultsAndConfigs) {
  StyleBox s;
  EXPECT_EQ(s.get_mode(), StyleBox::NONE);
  EXPECT_EQ(s.get_blending_mode(), 1);
  EXPECT_EQ(s.get_border().left, 5);
  EXPECT_EQ(s.get_border().bottom, 5);
  EXPECT_EQ(s.get_flat_center_color(), RGBA_Color(255, 255, 255, 255));
  EXPECT_EQ(s.get_line_margin_color(2), RGBA_Color(0, 0, 0, 255));
  EXPECT_TRUE(s.is_center_drawable());
  EXPECT_EQ(s.get_texture_ID(), 0);
  EXPECT_EQ(s.get_texture_mode(), 1);
  StyleBoxConfig::buttonize_style(s, 3, RGBA_Color(1, 1, 1), RGBA_Color(2, 2, 2),
                                  RGBA_Color(3, 3, 3));
  StyleBox copy = s;
  EXPECT_EQ(copy, s);
  // The box was changed above, so equality with a new one shows that the reset restores each
  // compared value.
  StyleBoxConfig::reset_style(s);
  EXPECT_EQ(s, StyleBox());
}

TEST_F(StyleBoxTest, DrawingByMode) {
  const RGBA_Color light(200, 201, 202, 255), dark(11, 12, 13, 255), centre(100, 100, 100, 255);
  struct Case {
    const char* name;
    StyleBox style;
    std::vector<std::string> drawn;
  };
  StyleBox none;
  StyleBox six;
  six.set_mode(6);
  StyleBox flat_off;
  flat_off.set_mode(StyleBox::FLAT);
  // With the centre off, a flat box has nothing left to draw.
  flat_off.set_draw_center(false);
  StyleBox lines;
  // In the expected strings the fill, 29 by 39 from 11,21, reaches x 39 and y 59 and so runs under
  // the right and bottom lines. It must come first or it would cover them.
  StyleBoxConfig::buttonize_style_lines(lines, 9, centre, light, dark);
  StyleBox bevel;
  StyleBoxConfig::buttonize_style(bevel, 2, centre, light, RGBA_Color(11, 13, 15, 255));
  // Makes the top colour differ from the left one by one per channel, so the corner averages show
  // their rounding: (200 + 201) / 2 gives 200.
  bevel.set_line_margin_color(1, RGBA_Color(201, 202, 203, 254));
  StyleBox tex;
  tex.set_mode(StyleBox::TEXTURE);
  tex.set_texture_ID(7);
  // Distinct numbers for each side and channel make swapped arguments visible.
  tex.set_border(Border(1, 2, 3, 4));
  tex.set_flat_center_color(RGBA_Color(9, 8, 7, 6));
  tex.set_texture_mode(2);
  tex.set_blending_mode(4);
  const std::string c = "100,100,100,255", l = "200,201,202,255", d = "11,12,13,255";
  const std::string l1 = "201,202,203,254", d2 = "11,13,15,255";
  // The numbers follow from the box 10,20,30,40. For the bevel with border 2, the centre is 30 - 4
  // by 40 - 4, so 26 by 36 at 12,22; the right strip starts at 10 + 30 - 2 - 1 = 37, and the side
  // strips are 40 - 4 - 1 = 35 high.
  const Case cases[] = {
      {"none", none, {}},
      {"mode 6", six, {}},
      {"flat without centre", flat_off, {}},
      {"lines",
       lines,
       {"fill 11,21,29,39 " + c, "line 10,20,39,20 " + l, "line 10,21,10,59 " + l,
        "line 39,21,39,59 " + d, "line 10,59,39,59 " + d}},
      {"gradients",
       bevel,
       {"fill 12,22,26,36 " + c, "grad 10,22,2,35 " + l + " " + c + " " + l + " " + c,
        "grad 37,22,2,35 " + c + " " + d2 + " " + c + " " + d2,
        "grad 12,20,25,2 " + l1 + " " + l1 + " " + c + " " + c,
        "grad 12,57,25,2 " + c + " " + c + " " + d2 + " " + d2,
        // avg(200,201)=200, avg(201,202)=201, avg(202,203)=202, avg(255,254)=254
        "grad 10,20,2,2 200,201,202,254 " + l1 + " " + l + " " + c,
        // avg(c1, c2): (201+11)/2=106, (202+13)/2=107, (203+15)/2=109, (254+255)/2=254
        "grad 37,20,2,2 " + l1 + " 106,107,109,254 " + c + " " + d2,
        "grad 37,57,2,2 " + c + " " + d2 + " " + d2 + " 11,13,15,255",
        "grad 10,57,2,2 " + l + " " + c + " 105,107,108,255 " + d2}},
      {"texture", tex, {"nine 7 10,20,30,40 1,2,3,4 9,8,7,6 2 4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new area for each case, so `out` starts empty.
    RecordingArea area;
    area.draw_style(k.style, 10, 20, 30, 40);
    EXPECT_EQ(area.out, k.drawn);
  }
}

TEST_F(StyleBoxTest, LinesKeepTheBorderAndBadIndicesChangeNothing) {
  StyleBox s;
  s.set_border(Border(1, 2, 3, 4));
  // The width 9 passed here leaves the box's border alone, whereas buttonize_style() puts its
  // width into the border.
  StyleBoxConfig::buttonize_style_lines(s, 9, RGBA_Color(1, 1, 1), RGBA_Color(2, 2, 2),
                                        RGBA_Color(3, 3, 3));
  EXPECT_EQ(s.get_border().left, 1);
  EXPECT_EQ(s.get_border().bottom, 4);
  const StyleBox before = s;
  // Empties the log, so the comparison below sees just the two rejected calls.
  lines();
  // Colour indices run from 0 to 3, so 4 and -1 are the nearest bad ones on either side.
  s.set_line_margin_color(4, RGBA_Color(9, 9, 9));
  s.set_line_margin_color(-1, RGBA_Color(9, 9, 9));
  EXPECT_EQ(s, before);
  const std::string minor = "|" + std::to_string(Logger::ERROR_MINOR) + "|";
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "StyleBox" + minor + "Style box colour index out of range: 4\n",
                         "StyleBox" + minor + "Style box colour index out of range: -1\n"}));
  // Reading a bad index answers opaque black, which is none of the colours set above.
  EXPECT_EQ(s.get_line_margin_color(7), RGBA_Color(0, 0, 0, 255));
}

}  // namespace
