/*
 * Lays out text in a wrapping label with a real font and checks the strings drawn, their
 * positions, the line counts and the scroll values. Widths are measured from the font at run time,
 * so the expected breaks do not rest on written pixel sizes. Most tests give a lone label a
 * recording draw area and draw it by hand; the last group puts a label on a screen and sends SDL
 * events. Both fixtures create the font manager first, then install the default font, and destroy
 * the manager at the end. Without the font file the tests are skipped.
 */
#include <SDL.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// DejaVu Sans as the registry's default font; false without the file.
bool install_dejavu() {
  if (std::string(ORV_DEJAVU_SANS_PATH).empty()) return false;
  // Binary mode keeps the font's bytes as they are; text mode may translate line ends on some
  // platforms.
  std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  DynamicBuffer buffer;
  buffer.append_bytes(bytes.data(), bytes.size());
  FontManager::get_singleton_instance()->set_default_font(CSPFont::adopt(new FontScalable(buffer)));
  return true;
}

// Sets the size alone, so the reference falls to the registry's default font. install_dejavu()
// must have run before text is measured with it.
FontRef dejavu14() {
  FontRef font;
  font.style.size = 14;
  return font;
}

// The text calls a draw area received, in order.
class RecordingArea : public Drawable_GUIMesh {
 public:
  struct Call {
    int32_t x, y;
    std::string text;
    RGBA_Color color;
    int32_t max_width;  // -1 for draw_text
  };
  // Records the call and then passes it on to the base class, so the area still behaves as a
  // normal one.
  void draw_text(int32_t x, int32_t y, const std::string& text, const RGBA_Color& color,
                 const FontRef& font, bool shadowed, bool rich) override {
    calls.push_back({x, y, text, color, -1});
    Drawable_GUIMesh::draw_text(x, y, text, color, font, shadowed, rich);
  }
  // The width limit is kept as well, so a test can tell text drawn with a cut from text drawn by
  // draw_text, which stores -1.
  void draw_text_cut(float scale, int32_t x, int32_t y, const std::string& text,
                     const RGBA_Color& color, int32_t max_width, const FontRef& font, bool shadowed,
                     bool rich) override {
    calls.push_back({x, y, text, color, max_width});
    Drawable_GUIMesh::draw_text_cut(scale, x, y, text, color, max_width, font, shadowed, rich);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.text);
    return out;
  }
  std::vector<Call> calls;
};

// A label whose items the test edits, as a string list would.
class ItemLabel : public WrapLabel {
 public:
  // Appends straight to the label's items without going through set_text, so the item limit is not
  // applied here. Returns the new index; a label starts with one item, so the first call returns
  // 1.
  int32_t add(const std::string& text, const RGBA_Color& color = RGBA_Color(0, 0, 50, 255)) {
    items.emplace_back(text, color, default_shadow_color);
    return get_item_count() - 1;
  }
  // at() throws on a bad index. A negative one turns into a huge unsigned value and is caught the
  // same way.
  DynamicDataStruct& data(int32_t index) { return items.at(static_cast<size_t>(index)).data; }
  // The box's children in packing order.
  std::vector<Widget*> packed() const {
    std::vector<Widget*> out;
    for (const auto& r : box.get_records()) out.push_back(r.child);
    return out;
  }
  // Opens the label's inner widgets to the tests, which compare them with the packing order.
  Widget* text_panel() { return &panel; }
  Widget* scroll_column() { return &scroll_box; }
};

class WrapLabelTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    if (!install_dejavu()) {
      // The skip leaves the test body out, but TearDown still runs and destroys the manager
      // created above.
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
  }
  void TearDown() override {
    FontManager::destroy();
    WidgetTest::TearDown();
  }
  // A root label with its own recording area.
  RecordingArea* place(WrapLabel& label, int32_t w, int32_t h) {
    // The caller gets the raw pointer back to read the calls; it must not outlive the label's use
    // of the area. The size includes the margins, 3 left and 3 right, which is why callers add 6
    // to the text width they want.
    auto* area = new RecordingArea();
    label.set_draw_area(area);
    label.set_font(font);
    label.set_size(w, h);
    return area;
  }
  int32_t width_of(const std::string& text) { return measure_text_width(1.0f, text, font, false); }
  // A text width between the prefix's width and that of one character more.
  int32_t width_between(const std::string& fits, const std::string& too_long) {
    // Halfway between the two, so the first text fits and the second does not. With widths of 80
    // and 90 the result is 85.
    return (width_of(fits) + width_of(too_long)) / 2;
  }
  // The lines drawn by one frame.
  std::vector<std::string> drawn(WrapLabel& label, RecordingArea* area) {
    // Earlier calls are dropped first, so the result holds one frame's text and not what placing
    // or sizing may have drawn.
    area->calls.clear();
    label.queue_redraw();
    label.draw_tree();
    return area->texts();
  }

  FontRef font = dejavu14();
};

TEST_F(WrapLabelTest, NewLabel) {
  WrapLabel label;
  EXPECT_EQ(label.get_type(), "WrapLabel");
  EXPECT_EQ(label.get_class(), "wraplabel");
  // A new label is not empty: it has one item with no text, which set_text later fills. The limit
  // of one item matches this.
  EXPECT_EQ(label.get_item_count(), 1);
  EXPECT_EQ(label.get_text(), "");
  EXPECT_EQ(label.get_max_item_count(), 1);
  EXPECT_TRUE(label.get_word_wrap());
  EXPECT_EQ(label.get_row_spacing(), 1);
  EXPECT_EQ(label.get_selected_line(), -1);
  EXPECT_EQ(label.get_selected_color1(), RGBA_Color(128, 128, 128, 255));
  EXPECT_EQ(label.get_selected_mode(), 1);
  EXPECT_EQ(label.get_margins(), Border(3, 2, 3, 2));
  EXPECT_EQ(label.get_default_color(), RGBA_Color(0, 0, 50, 255));
  EXPECT_EQ(label.get_default_min_width(), 30);
  EXPECT_EQ(label.get_default_min_height(), 20);
  EXPECT_FALSE(label.get_vscrollbar()->is_visible());
  EXPECT_EQ(label.get_vscrollbar()->get_default_min_width(), 16);
  EXPECT_EQ(label.get_visible_line_count(), 0);
  // Whatever the argument, markup goes on.
  label.set_use_richtext(false);
  EXPECT_TRUE(label.is_rich_text());

  Widget parent;
  auto* child = new WrapLabel(&parent);
  EXPECT_EQ(child->get_parent(), &parent);
  // The child is detached twice on purpose: unparent() must cope with having no parent. It is then
  // deleted by hand, as no parent is left to do so.
  parent.remove_child(child);
  child->unparent();
  delete child;
}

// Runs a text through a label of a given width and compares both the lines drawn and the stored
// count. "alpha beta gamma" with room for "alpha be" breaks at the space after alpha; then "beta"
// fits and "beta gamma" does not, giving three lines. In "ab abcdefghij" the space is used first,
// and the long word is then cut after f.
TEST_F(WrapLabelTest, WrappingTable) {
  struct Case {
    std::string text;
    // Text width from the label's font: between these two prefixes, or
    // wide when both are empty.
    std::string fits, too_long;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      // The break at the last space that fits; the space goes.
      {"alpha beta gamma", "alpha beta", "alpha beta g", {"alpha beta", "gamma"}},
      {"alpha beta gamma", "alpha be", "alpha bet", {"alpha", "beta", "gamma"}},
      // A word wider than the line is cut hard.
      {"abcdefghij", "abcdef", "abcdefg", {"abcdef", "ghij"}},
      {"ab abcdefghij", "abcdef", "abcdefg", {"ab", "abcdef", "ghij"}},
      // A newline ends the line and goes.
      {"one\ntwo three", "", "", {"one", "two three"}},
      {"alpha\nbeta", "alpha beta", "alpha beta g", {"alpha", "beta"}},
      // Backslash-n in the text becomes a newline.
      {"one\\ntwo", "", "", {"one", "two"}},
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + c.fits);
    WrapLabel label;
    const int32_t text_width = c.fits.empty() ? 300 : width_between(c.fits, c.too_long);
    // 6 for the side margins, and a height of 400 so that a few lines never bring up the scroll
    // bar, which would narrow the text.
    RecordingArea* area = place(label, text_width + 6, 400);
    label.set_text(c.text);
    EXPECT_EQ(drawn(label, area), c.lines);
    EXPECT_EQ(label.get_item(0).line_count, static_cast<int32_t>(c.lines.size()));
    EXPECT_FALSE(label.get_vscrollbar()->is_visible());
  }
}

// Changes the width under an unchanged text and checks that count and stored wrap width follow.
// Both are derived from the label's width less its side margins.
TEST_F(WrapLabelTest, CountFollowsTheWidth) {
  WrapLabel label;
  const int32_t wide = width_of("alpha beta gamma delta") + 10;
  RecordingArea* area = place(label, wide + 6, 400);
  label.set_text("alpha beta alpha beta");
  drawn(label, area);
  EXPECT_EQ(label.get_item(0).line_count, 1);
  EXPECT_EQ(label.get_item(0).wrap_width, wide);

  const int32_t narrow = width_between("alpha beta", "alpha beta g");
  label.set_size(narrow + 6, 400);
  // Drawing after the resize must use the new width: the same text now breaks at its middle space
  // into two equal lines.
  EXPECT_EQ(drawn(label, area), (std::vector<std::string>{"alpha beta", "alpha beta"}));
  EXPECT_EQ(label.get_item(0).line_count, 2);
  EXPECT_EQ(label.get_item(0).wrap_width, narrow);

  // Narrower than any character: the count stops at the text's length.
  label.set_left_margin(wide);
  label.set_right_margin(0);
  label.set_size(wide + 2, 400);
  drawn(label, area);
  EXPECT_EQ(label.get_item(0).line_count, static_cast<int32_t>(label.get_text().size()));
}

TEST_F(WrapLabelTest, RichLinesCarryTheFormatAcrossBreaks) {
  WrapLabel label;
  // The width is measured from plain text because the markup takes no room: "ab
  // {{Cff0000}}{{B}}cdef" has to fit where "ab cdef" does.
  RecordingArea* area = place(label, width_between("ab cdef", "ab cdef g") + 6, 400);
  label.set_use_richtext(true);
  label.set_text("ab {{Cff0000}}{{B}}cdef ghij {{#}}klmn");
  // Each later line starts with the colour and bold in force where it
  // begins; a reset on the line itself still follows them.
  EXPECT_EQ(drawn(label, area),
            (std::vector<std::string>{"ab {{Cff0000}}{{B}}cdef", "{{Cff0000}}{{B}}ghij",
                                      "{{Cff0000}}{{B}}{{#}}klmn"}));
}

// Counting needs a draw area and a visible label. Without them set_text stores the text and leaves
// the old count until the label is laid out again.
TEST_F(WrapLabelTest, NothingIsCountedWithoutADrawArea) {
  WrapLabel label;
  label.set_text("one\\ntwo");
  EXPECT_EQ(label.get_item(0).line_count, 0);
  RecordingArea* area = place(label, 200, 100);
  // Placing the label is enough to count the text set earlier; no frame has been drawn yet.
  EXPECT_EQ(label.get_item(0).line_count, 2);
  label.hide();
  label.set_text("one");
  // Stale on purpose: the text is now one line, but the hidden label keeps the 2 until it is shown
  // and drawn.
  EXPECT_EQ(label.get_item(0).line_count, 2);
  label.show();
  drawn(label, area);
  EXPECT_EQ(label.get_item(0).line_count, 1);
}

TEST_F(WrapLabelTest, MaxItemCountKeepsTheNewest) {
  ItemLabel label;
  for (const char* t : {"b", "c", "d", "e"}) label.add(t);
  // set_text replaces item 0 and leaves the others, so the items now read a, b, c, d, e.
  label.set_text("a");
  // Neither 0 nor a negative limit removes items; both leave the five in place.
  label.set_max_item_count(0);
  ASSERT_EQ(label.get_item_count(), 5);
  label.set_max_item_count(-1);
  EXPECT_EQ(label.get_item_count(), 5);
  // The surplus goes from the front: a and b are dropped, while c, d and e move to indices 0 to 2.
  label.set_max_item_count(3);
  ASSERT_EQ(label.get_item_count(), 3);
  EXPECT_EQ(label.get_item(0).text, "c");
  EXPECT_EQ(label.get_item(2).text, "e");

  WrapLabel copy;
  // The limit is copied along with the items, replacing the new label's limit of 1. get_text()
  // reads item 0, now "c".
  copy.copy_items(label);
  EXPECT_EQ(copy.get_item_count(), 3);
  EXPECT_EQ(copy.get_max_item_count(), 3);
  EXPECT_EQ(copy.get_text(), "c");
}

TEST_F(WrapLabelTest, RowsWithoutWordWrap) {
  ItemLabel label;
  RecordingArea* area = place(label, 200, 200);
  label.set_text("first");
  label.add("second");
  // Without word wrap one item is one row, drawn by draw_text_cut with a width limit instead of
  // being broken.
  label.set_word_wrap(false);
  label.select_line(1);
  label.set_selected_back_color(RGBA_Color(200, 0, 0, 255));
  // A range value from before: fewer items than rows still start at the top.
  label.get_vrange()->set_max(1000);
  label.get_vrange()->set_val(3 * label.get_line_height());
  EXPECT_EQ(label.get_first_line(), 3);
  const std::vector<std::string> texts = drawn(label, area);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  // Drawing has set the first line back to 0; otherwise both rows would lie above the visible
  // part.
  EXPECT_EQ(label.get_first_line(), 0);
  ASSERT_EQ(area->calls.size(), 2u);
  // 200 less the side margins, 3 + 3, and a further 12 gives 182.
  EXPECT_EQ(area->calls[0].max_width, 200 - 6 - 12);
  EXPECT_EQ(area->calls[1].y - area->calls[0].y, label.get_line_height());
}

// With the bar switched off nothing can be scrolled, so the minimum height must hold all lines:
// lines times line height plus the top and bottom margins, 2 + 2.
TEST_F(WrapLabelTest, DisabledScrollBarGrowsTheMinimumHeight) {
  WrapLabel label;
  place(label, 200, 30);
  label.set_scrollbar_enabled(false);
  label.set_text("one\\ntwo\\nthree");
  const int32_t lh = label.get_line_height();
  EXPECT_EQ(label.get_min_height(), 3 * lh + 4);
  label.set_text("one\\ntwo\\nthree\\nfour\\nfive");
  EXPECT_EQ(label.get_min_height(), 5 * lh + 4);
  label.set_scrollbar_enabled(true);
  // With the bar back on, the minimum no longer has to hold all five lines.
  EXPECT_LT(label.get_min_height(), 5 * lh);
}

TEST_F(WrapLabelTest, ScrollBarPosition) {
  ItemLabel label;
  // Only 40 pixels high, so the six lines overflow and the bar shows on its own.
  place(label, 200, 40);
  label.set_text("one\\ntwo\\nthree\\nfour\\nfive\\nsix");
  ASSERT_TRUE(label.get_vscrollbar()->is_visible());
  // On the right means that the text panel is packed first and the scroll column after it; left
  // swaps the two.
  const std::vector<Widget*> right = {label.text_panel(), label.scroll_column()};
  EXPECT_EQ(label.packed(), right);
  EXPECT_EQ(label.text_panel()->get_pos_x(), 0);

  // An unknown position is logged and ignored, leaving the packing as it was.
  label.set_scrollbar_position(4);
  EXPECT_EQ(lines(), (std::vector<std::string>{"WrapLabel|2|Invalid scrollbar position\n"}));
  EXPECT_EQ(label.packed(), right);

  label.set_scrollbar_position(WrapLabel::SCROLLBAR_LEFT);
  EXPECT_EQ(label.packed(), (std::vector<Widget*>{label.scroll_column(), label.text_panel()}));
  EXPECT_GT(label.text_panel()->get_pos_x(), 0);
  label.set_scrollbar_position(WrapLabel::SCROLLBAR_RIGHT);
  EXPECT_EQ(label.packed(), right);
  // The two valid changes logged nothing; the earlier message was already taken by the call above.
  EXPECT_TRUE(lines().empty());
}

// The text just fits without the bar. Forcing the bar on takes 16 pixels, so the same text breaks
// in two; switching it off gives the room back and the bar hides, as one line needs no scrolling.
TEST_F(WrapLabelTest, AlwaysVisibleScrollBarNarrowsTheText) {
  WrapLabel label;
  const int32_t text_width = width_between("alpha beta", "alpha beta g");
  RecordingArea* area = place(label, text_width + 6, 200);
  label.set_text("alpha beta");
  EXPECT_EQ(drawn(label, area), (std::vector<std::string>{"alpha beta"}));
  EXPECT_FALSE(label.get_vscrollbar()->is_visible());
  label.set_scrollbar_always_visible(true);
  EXPECT_TRUE(label.get_vscrollbar()->is_visible());
  EXPECT_EQ(drawn(label, area), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(label.get_item(0).wrap_width, text_width - 16);
  label.set_scrollbar_always_visible(false);
  EXPECT_EQ(drawn(label, area), (std::vector<std::string>{"alpha beta"}));
  EXPECT_FALSE(label.get_vscrollbar()->is_visible());
}

TEST_F(WrapLabelTest, JustifiedLines) {
  struct Case {
    int32_t justify;
    // a is the room for text, 206 - 6 = 200, and w the measured text width. The leading 3 is the
    // left margin. For a text 30 wide the centre case gives 3 + 85 = 88 and the right case 173.
    std::function<int32_t(int32_t a, int32_t w)> x;
  };
  const Case cases[] = {
      {WrapLabel::JUSTIFY_LEFT, [](int32_t, int32_t) { return 3 + 5; }},
      {WrapLabel::JUSTIFY_CENTER, [](int32_t a, int32_t w) { return 3 + (a - w) / 2; }},
      {WrapLabel::JUSTIFY_RIGHT, [](int32_t a, int32_t w) { return 3 + a - w; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.justify);
    WrapLabel label;
    RecordingArea* area = place(label, 206, 200);
    // Counts for left-justified text alone: there x is 3 + 5 = 8, while the other two formulas
    // leave it out.
    label.set_first_line_margin(5);
    label.set_justify(c.justify);
    label.set_text("Mid");
    drawn(label, area);
    ASSERT_EQ(area->calls.size(), 1u);
    EXPECT_EQ(area->calls[0].x, c.x(200, width_of("Mid")));
    // The first line starts right below the top margin of 2.
    EXPECT_EQ(area->calls[0].y, 2);
  }
}

// Applies attributes to one label in order, so later cases see earlier results. "middle" follows
// "right" and shows that an unknown alignment keeps the old one. For the switches "showdots",
// "wordwrap" and "scroll", values such as "yes", "no" or "maybe" turn them off.
TEST_F(WrapLabelTest, ConfigureTable) {
  struct Case {
    const char* name;
    const char* value;
    std::function<void(WrapLabel&)> check;
  };
  const Case cases[] = {
      {"text", "a\\nb", [](WrapLabel& l) { EXPECT_EQ(l.get_text(), "a\nb"); }},
      {"align", "right", [](WrapLabel& l) { EXPECT_EQ(l.get_justify(), 2); }},
      {"align", "middle", [](WrapLabel& l) { EXPECT_EQ(l.get_justify(), 2); }},
      {"align", "center", [](WrapLabel& l) { EXPECT_EQ(l.get_justify(), 1); }},
      {"color", "#102030",
       [](WrapLabel& l) {
         EXPECT_EQ(l.get_default_color(), RGBA_Color(16, 32, 48, 255));
         // The colour is set on the existing item as well as for items added later.
         EXPECT_EQ(l.get_item(0).color, RGBA_Color(16, 32, 48, 255));
       }},
      {"showdots", "true", [](WrapLabel& l) { EXPECT_TRUE(l.is_show_dots()); }},
      {"showdots", "yes", [](WrapLabel& l) { EXPECT_FALSE(l.is_show_dots()); }},
      {"richtext", "false", [](WrapLabel& l) { EXPECT_TRUE(l.is_rich_text()); }},
      {"wordwrap", "no", [](WrapLabel& l) { EXPECT_FALSE(l.get_word_wrap()); }},
      {"wordwrap", "true", [](WrapLabel& l) { EXPECT_TRUE(l.get_word_wrap()); }},
      {"shadow", "true", [](WrapLabel& l) { EXPECT_TRUE(l.get_shadow()); }},
      {"shadow", "false", [](WrapLabel& l) { EXPECT_FALSE(l.get_shadow()); }},
      {"shadow", "#ff0000",
       [](WrapLabel& l) {
         // A colour in place of true or false switches the shadow on and sets its colour in one
         // step.
         EXPECT_TRUE(l.get_shadow());
         EXPECT_EQ(l.get_default_shadow_color(), RGBA_Color(255, 0, 0, 255));
       }},
      {"scroll", "false", [](WrapLabel& l) { EXPECT_FALSE(l.get_vscrollbar()->is_enabled()); }},
      {"scroll", "maybe", [](WrapLabel& l) { EXPECT_FALSE(l.get_vscrollbar()->is_enabled()); }},
      {"scroll", "true", [](WrapLabel& l) { EXPECT_TRUE(l.get_vscrollbar()->is_enabled()); }},
      {"selected-back-color", "#ff0000",
       [](WrapLabel& l) {
         // A single colour is used for both ends. With two colours a third part picks the mode: v
         // gives 2 and H gives 3.
         EXPECT_EQ(l.get_selected_color1(), RGBA_Color(255, 0, 0, 255));
         EXPECT_EQ(l.get_selected_color2(), RGBA_Color(255, 0, 0, 255));
         EXPECT_EQ(l.get_selected_mode(), 1);
       }},
      {"selected-back-color", "#00ff00,#0000ff,v",
       [](WrapLabel& l) {
         EXPECT_EQ(l.get_selected_color1(), RGBA_Color(0, 255, 0, 255));
         EXPECT_EQ(l.get_selected_color2(), RGBA_Color(0, 0, 255, 255));
         EXPECT_EQ(l.get_selected_mode(), 2);
       }},
      {"selected-back-color", "#00ff00,#0000ff,H",
       [](WrapLabel& l) { EXPECT_EQ(l.get_selected_mode(), 3); }},
      // The registry's font of that name, with the default style.
      {"font", "no such font", [](WrapLabel& l) { EXPECT_EQ(l.get_font().style, FontStyle()); }},
      // Reaches Widget::configure.
      {"x", "12", [](WrapLabel& l) { EXPECT_EQ(l.get_pos_x(), 12); }},
  };
  WrapLabel label;
  place(label, 100, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // True even for a value that is not understood, such as "middle": the result says that the
    // name is known, not that the value was used.
    EXPECT_TRUE(label.configure(c.name, c.value));
    c.check(label);
  }
  label.set_selected_back_color(RGBA_Color(1, 2, 3, 255), RGBA_Color(4, 5, 6, 255), "");
  EXPECT_EQ(label.get_selected_mode(), 3);
  // "down" gives mode 2, the same as v in the attribute.
  label.set_selected_back_color(RGBA_Color(1, 2, 3, 255), RGBA_Color(4, 5, 6, 255), "down");
  EXPECT_EQ(label.get_selected_mode(), 2);
}

// Feeds skins and a configuration item to one label in turn. The skin's entry is looked up under
// "wraplabel", the label's class name, and its keys set colours, shadow, panel style and margins.
TEST_F(WrapLabelTest, SkinItemAndConfigItems) {
  WrapLabel label;
  place(label, 100, 50);
  Skin skin;
  DynamicDataStruct item;
  item.set_str_var("label_color", "#203040");
  DynamicDataStruct font_entry;
  // The shadow colour sits in a nested "font" entry; giving it also switches the shadow on.
  font_entry.set_str_var("shadow", "#00ff00");
  item.set_dynamic_data_struct_var("font", &font_entry);
  item.set_str_var("panel_color", "#405060");
  // A fractional margin is cut, not rounded, so 7.9 becomes 7. Top and bottom have no key here and
  // keep their 2.
  item.set_double_var("left_border", 7.9);
  item.set_int_var("right_border", 4);
  skin.set_dynamic_data_struct_var("wraplabel", &item);
  label.set_skin(skin);
  EXPECT_EQ(label.get_default_color(), RGBA_Color(32, 48, 64, 255));
  EXPECT_TRUE(label.get_shadow());
  EXPECT_EQ(label.get_default_shadow_color(), RGBA_Color(0, 255, 0, 255));
  EXPECT_EQ(label.get_panel_style().get_mode(), StyleBox::FLAT);
  EXPECT_EQ(label.get_panel_style().get_flat_center_color(), RGBA_Color(64, 80, 96, 255));
  EXPECT_EQ(label.get_margins(), Border(7, 2, 4, 2));

  Skin textured;
  DynamicDataStruct second;
  second.set_int_var("panel_texture_id", 9);
  second.set_str_var("border_margins", "1 2 3 4");
  textured.set_dynamic_data_struct_var("wraplabel", &second);
  label.set_skin(textured);
  // The texture entry replaces the flat style the first skin set.
  EXPECT_EQ(label.get_panel_style().get_mode(), StyleBox::TEXTURE);
  DynamicDataStruct cleared;
  // Puts the panel back to a default StyleBox, which drops the texture left by the skin before.
  cleared.set_bool_var("clear_panel_style", true);
  Skin clear;
  clear.set_dynamic_data_struct_var("wraplabel", &cleared);
  label.set_skin(clear);
  EXPECT_EQ(label.get_panel_style(), StyleBox());

  ConfigItem border(ConfigItem::BORDER);
  border.name = "config_border";
  border.border = Border(1, 2, 3, 4);
  label.set_config_item(&border);
  EXPECT_EQ(label.get_margins(), Border(1, 2, 3, 4));
  // The configuration reset puts the margins back.
  label.create_config();
  EXPECT_EQ(label.get_margins(), Border(3, 2, 3, 2));
}

// ---- Through SDL events on a Screen.

constexpr int32_t kX = 100;
constexpr int32_t kY = 100;

// Places one label on a screen at (kX, kY), so that events go through the dispatcher and reach it
// by position. Event coordinates are written as kX or kY plus a distance inside the label.
class WrapLabelEventsTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    if (!install_dejavu()) GTEST_SKIP() << "DejaVuSans.ttf not found";
    ASSERT_FALSE(screen->add_child(&label));
    label.set_font(dejavu14());
    label.set_pos(kX, kY);
    label.set_size(200, 60);
  }
  void TearDown() override {
    // The label is a member and outlives this method, so it has to leave the screen before the
    // base class takes that down.
    label.unparent();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  void draw() {
    label.queue_redraw();
    label.draw_tree();
  }

  // Constructed before SetUp runs, so before the font manager exists. The font is therefore set in
  // SetUp and not at construction.
  ItemLabel label;
};

TEST_F(WrapLabelEventsTest, WheelScrollsByOneLine) {
  label.set_text("one");
  EXPECT_FALSE(label.get_vscrollbar()->is_visible());
  label.set_text("one\\ntwo\\nthree\\nfour\\nfive\\nsix\\nseven");
  ASSERT_TRUE(label.get_vscrollbar()->is_visible());
  // The bar takes its minimum width from the text panel.
  EXPECT_EQ(label.get_vscrollbar()->get_width(), 16);
  EXPECT_EQ(label.get_panel()->get_width(), 200 - 16);
  const int32_t lh = label.get_line_height();
  // The range is in pixels: seven lines times the line height. The page is the label's height less
  // the top and bottom margins, 60 - 4 = 56.
  EXPECT_EQ(label.get_vrange()->get_max(), 7.0 * lh);
  EXPECT_EQ(label.get_vrange()->get_page_size(), 60.0 - 4);

  // Brings the pointer over the label first, so that the wheel events have a widget under them.
  run({motion(kX + 20, kY + 20, 1, 1)});
  run({wheel(0, -1, kX + 20, kY + 20)});
  EXPECT_DOUBLE_EQ(label.get_vrange()->get_val(), lh);
  EXPECT_EQ(label.get_first_line(), 1);
  // Two notches in one batch count separately: one line plus two gives 3, and a notch the other
  // way takes it back to 2.
  run({wheel(0, -1, kX + 20, kY + 20), wheel(0, -1, kX + 20, kY + 20)});
  EXPECT_DOUBLE_EQ(label.get_vrange()->get_val(), 3.0 * lh);
  EXPECT_EQ(label.get_first_line(), 3);
  run({wheel(0, 1, kX + 20, kY + 20)});
  EXPECT_DOUBLE_EQ(label.get_vrange()->get_val(), 2.0 * lh);
  EXPECT_EQ(label.get_first_line(), 2);
  // The first line follows any value divided by the line height.
  label.get_vrange()->set_val(2.0 * lh + lh / 2);
  EXPECT_EQ(label.get_first_line(), 2);
  draw();
}

TEST_F(WrapLabelEventsTest, MotionCopiesTheItemsTooltipData) {
  // Lifts the limit of one item so that the second one is allowed to stay.
  label.set_max_item_count(0);
  label.set_text("first");
  label.add("second");
  label.data(0).set_str_var("text", "about the first");
  label.data(1).set_str_var("text", "about the second");
  // Names the widget that shows this item's tooltip. The first item has no such entry and must
  // fall back to the widget registered as "default".
  label.data(1).set_str_var("tooltip_widget", "fancy");
  Widget fancy, plain;
  TooltipRegistry& registry = EventImportBase::get_instance()->get_tooltip_registry();
  registry.register_widget(&fancy, "fancy");
  registry.register_widget(&plain, "default");
  draw();
  int updates = 0;
  label.update.connect([&] { ++updates; });
  const int32_t lh = label.get_line_height();

  // Past the top margin of 2 and one line height down is the first pixel of row 1, the second
  // item.
  run({motion(kX + 20, kY + lh + 2, 1, 1)});
  EXPECT_EQ(label.get_tooltip(), "about the second");
  EXPECT_EQ(label.get_tooltip_widget(), &fancy);
  EXPECT_EQ(updates, 1);
  run({motion(kX + 20, kY + 2, 0, -lh)});
  // Moving to another row must replace the text and also the widget, or "fancy" would stay on for
  // an item that did not ask for it.
  EXPECT_EQ(label.get_tooltip(), "about the first");
  EXPECT_EQ(label.get_tooltip_widget(), &plain);
  EXPECT_EQ(updates, 2);
  // Below the last item: nothing copied.
  run({motion(kX + 20, kY + 3 * lh + 2, 0, 2 * lh)});
  EXPECT_EQ(label.get_tooltip(), "");
  // Both widgets are local, so the registry has to forget them before they go out of scope.
  registry.forget(&fancy);
  registry.forget(&plain);
}

// The first line and the row under the pointer come from dividing by the line height. A spacing of
// -100 would push that height below zero, so it stops at 1. Wheel, motion and drawing then run
// with word wrap on and off, since rows are worked out differently in the two modes.
TEST_F(WrapLabelEventsTest, NegativeRowSpacingNeverDividesByZero) {
  label.set_text("one\\ntwo\\nthree\\nfour\\nfive\\nsix\\nseven");
  label.set_row_spacing(-100);
  EXPECT_EQ(label.get_line_height(), 1);
  draw();
  run({wheel(0, -1, kX + 20, kY + 20), motion(kX + 20, kY + 30, 0, 10)});
  label.set_word_wrap(false);
  draw();
  run({wheel(0, 1, kX + 20, kY + 20), motion(kX + 20, kY + 31, 0, 1)});
  EXPECT_GE(label.get_first_line(), 0);
}

}  // namespace
