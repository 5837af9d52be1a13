/*
 * Checks the label widget against text widths and line heights measured at run time, so that the
 * expectations hold for whatever metrics the font gives. Each test builds its labels on the stack,
 * and all but two give them a recording draw area through the fixture's helper. Drawing goes
 * through that area, which notes every text call and secondary colour before passing it on, so the
 * drawing test can compare positions, colours and call order. The other tests read the label's
 * getters, its redraw flag and its signals. The font registry is a singleton that must exist
 * before a label measures text, so the fixture creates it and destroys it around each test.
 */
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/string_text_provider.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// One draw_text_cut call as the draw area received it.
struct TextCut {
  // RecordingArea fills this struct by position, so the members have to stay in the order of the
  // draw_text_cut parameters, with the font left out.
  float scale;
  int32_t x, y;
  std::string text;
  RGBA_Color color;
  int32_t max_width;
  bool shadowed, rich;
};

// A GUI-mesh area that keeps its text calls and the secondary colours
// handed to it, in order.
class RecordingArea : public Drawable_GUIMesh {
 public:
  // Records first and then forwards to the base class, so the real drawing still takes place. The
  // font is the one argument that is not kept.
  void draw_text_cut(float scale, int32_t x, int32_t y, const std::string& text,
                     const RGBA_Color& color, int32_t max_width, const FontRef& font, bool shadowed,
                     bool rich) override {
    events.push_back("cut");
    cuts.push_back({scale, x, y, text, color, max_width, shadowed, rich});
    Drawable_GUIMesh::draw_text_cut(scale, x, y, text, color, max_width, font, shadowed, rich);
  }
  void set_secondary_text_color(const RGBA_Color& c) override {
    events.push_back("secondary");
    secondaries.push_back(c);
    Drawable_GUIMesh::set_secondary_text_color(c);
  }
  // Holds both kinds of call in one sequence. The two typed vectors below cannot show whether a
  // colour was set before or after a text was drawn.
  std::vector<std::string> events;
  std::vector<TextCut> cuts;
  std::vector<RGBA_Color> secondaries;
};

// Labels on the recording back end with DejaVu Sans at 14 pixels as the
// registry's default font.
class LabelTest : public WidgetTest {
 protected:
  // The base fixture goes first. When the font file is missing, the skip keeps the test body from
  // running, but TearDown still runs and destroys the registry created here.
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    // Makes the loaded font the registry's default, which the otherwise untouched font reference
    // below then stands for. Only the size is set on that reference.
    FontManager::get_singleton_instance()->set_default_font(
        CSPFont::adopt(new FontScalable(buffer)));
    font.style.size = 14;
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, so the registry is gone before the base fixture takes down
    // its own state.
    FontManager::destroy();
    WidgetTest::TearDown();
  }
  // A root label with its own recording area, 100 × 30.
  RecordingArea* place(Label& label, int32_t w = 100, int32_t h = 30) {
    // The tests never delete this area once the label has it. The returned pointer is for
    // inspecting the recorded calls while the label is still alive.
    auto* area = new RecordingArea();
    label.set_draw_area(area);
    label.set_font(font);
    label.set_size(w, h);
    return area;
  }
  // Measures the bare text with the fixture's font, without padding. A label's own text width is
  // larger by twice its horizontal separation, which is 6 by default.
  int32_t width_of(const std::string& text, float scale = 1.0f, bool rich = false) {
    return measure_text_width(scale, text, font, rich);
  }

  FontRef font;
};

TEST_F(LabelTest, NewLabelAndItsText) {
  Label label;
  EXPECT_EQ(label.get_text(), "label");
  EXPECT_EQ(label.get_color(), RGBA_Color(0, 0, 20, 255));
  EXPECT_EQ(label.get_shadow_color(), RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(label.get_vseparation(), 2);
  EXPECT_EQ(label.get_hseparation(), 3);
  EXPECT_FALSE(label.can_focus());
  EXPECT_EQ(label.get_type(), "Label");
  EXPECT_EQ(label.get_class(), "label");
  EXPECT_EQ(label.get_justify(), 0);
  EXPECT_FLOAT_EQ(label.get_text_scale(), 1.0f);
  EXPECT_EQ(label.get_max_visible_length(), -1);
  EXPECT_FALSE(label.is_show_dots() || label.get_shadow() || label.is_rich_text() ||
               label.get_text_crop_mode());

  place(label);
  int updates = 0;
  label.update.connect([&] { ++updates; });
  // Drawing clears the redraw flag, so a flag seen after this point can only come from the
  // set_text calls that follow.
  label.draw_tree();
  ASSERT_FALSE(label.needs_redraw());
  // The label already holds this text, so setting it again must neither ask for a redraw nor emit
  // update.
  label.set_text("label");
  EXPECT_FALSE(label.needs_redraw());
  EXPECT_EQ(updates, 0);
  label.set_text("other");
  EXPECT_TRUE(label.needs_redraw());
  EXPECT_EQ(updates, 1);

  // A connected format slot maps the text on its way in: get_text returns what the slot made of
  // it, not the string passed to set_text.
  label.format.connect([](const std::string& t) { return "<" + t + ">"; });
  label.set_text("mapped");
  EXPECT_EQ(label.get_text(), "<mapped>");
}

TEST_F(LabelTest, SharedProviderAndReplacement) {
  Label a, b;
  place(a);
  place(b);
  auto* shared = new StringTextProvider();
  // One reference for each label.
  ++shared->ref_count;
  a.set_text_provider(shared);
  b.set_text_provider(shared);
  int updates = 0;
  a.update.connect([&] { ++updates; });
  b.update.connect([&] { ++updates; });
  a.draw_tree();
  b.draw_tree();
  // Changing the provider's text does not notify anyone by itself. The labels react only when
  // changed is emitted, which is why the update count is still zero below.
  shared->set_text("a rather longer shared text");
  EXPECT_EQ(updates, 0);
  // Taken after the provider's text has grown but before changed is emitted, so it is still the
  // minimum for the old text. The comparison after the emit depends on this order.
  const int32_t narrow = a.get_min_width();
  shared->changed.emit();
  EXPECT_EQ(updates, 2);
  EXPECT_TRUE(a.needs_redraw());
  EXPECT_TRUE(b.needs_redraw());
  EXPECT_EQ(b.get_text(), "a rather longer shared text");
  EXPECT_GT(a.get_min_width(), narrow);

  // Replacing releases the old provider's reference.
  CountedPtr<ITextProvider> watch(shared);
  // The three references are those of a, b and watch. The one held by watch also keeps the
  // provider alive while its count is read after a label has let go.
  ASSERT_EQ(shared->ref_count, 3);
  a.set_text_provider(new StringTextProvider());
  EXPECT_EQ(shared->ref_count, 2);
  EXPECT_EQ(a.get_text(), "");
  // No provider: the current one stays.
  ITextProvider* current = b.get_text_provider();
  b.set_text_provider(nullptr);
  EXPECT_EQ(b.get_text_provider(), current);
  EXPECT_EQ(b.get_text(), "a rather longer shared text");
  EXPECT_EQ(shared->ref_count, 2);
}

TEST_F(LabelTest, VisibleTextWithDots) {
  Label label;
  place(label);
  // Cropping lets the label show less than its whole text, and the dots then mark the place of the
  // cut.
  label.set_text_crop_mode(true);
  label.set_show_dots(true);
  const std::string long_text = "A text far too wide for a label of one hundred pixels";
  label.set_text(long_text);
  // With the default separation of 3 on both sides, 100 - 2 * 3 leaves 94 pixels for the text and
  // its dots.
  const int32_t available = 100 - 2 * label.get_hseparation();
  const std::string shown = label.get_visible_text();
  // At least one character has to stay in front of the three dots. The check also keeps the size()
  // - 3 below from wrapping around.
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_EQ(long_text.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
  EXPECT_LE(width_of(shown), available);
  // One more character would not have fitted.
  EXPECT_GT(width_of(long_text.substr(0, shown.size() - 2)) + width_of("..."), available);

  // A text that fits stays as it is.
  label.set_text("short");
  EXPECT_EQ(label.get_visible_text(), "short");

  // Markup: the cut keeps the tags up to the cut.
  label.set_use_richtext(true);
  const std::string rich = "{{Cff0000}}Red {{C00ff00}}and green words beyond the edge";
  label.set_text(rich);
  const std::string rich_shown = label.get_visible_text();
  ASSERT_EQ(rich_shown.substr(rich_shown.size() - 3), "...");
  const std::string cut = rich_shown.substr(0, rich_shown.size() - 3);
  SCOPED_TRACE(rich_shown);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // next line uses it too, on the stripped texts.
  EXPECT_EQ(cut.rfind("{{Cff0000}}Red {{C00ff00}}and", 0), 0u);
  EXPECT_EQ(strip_rich_text(rich).rfind(strip_rich_text(cut), 0), 0u);
  EXPECT_LE(width_of(rich_shown, 1.0f, true), available);

  // A maximal length above the stripped length lends the dots' room.
  label.set_use_richtext(false);
  std::string fits_without_dots;
  // Adds letters, starting again at a after z, until one more would pass the available width. The
  // result is the longest such text that fits without dots.
  for (char c = 'a'; width_of(fits_without_dots + c) <= available; c = c == 'z' ? 'a' : c + 1) {
    fits_without_dots += c;
  }
  // The cases below only mean something if the text fits alone but not together with the dots, so
  // this is checked first.
  ASSERT_GT(width_of(fits_without_dots) + width_of("..."), available);
  label.set_text(fits_without_dots);
  EXPECT_NE(label.get_visible_text(), fits_without_dots);
  // The limit has to be strictly above the text's length. For a text of 15 characters, a limit of
  // 16 shows it whole, while 15 cuts it again, just as having no limit did.
  label.set_max_visible_length(static_cast<int32_t>(fits_without_dots.size()) + 1);
  EXPECT_EQ(label.get_visible_text(), fits_without_dots);
  label.set_max_visible_length(static_cast<int32_t>(fits_without_dots.size()));
  EXPECT_NE(label.get_visible_text(), fits_without_dots);
}

TEST_F(LabelTest, MinimumSizeAndTextScale) {
  Label label;
  const std::string text = "Some label text";
  label.set_text(text);
  // Without a draw area: the provider's text, no width.
  EXPECT_EQ(label.get_visible_text(), text);
  EXPECT_EQ(label.get_text_width(), 0);
  EXPECT_EQ(label.get_min_width_internal(), 0);

  // The label is deliberately smaller than its text, so the minimum sizes below must come from the
  // text and not from the current size.
  RecordingArea* area = place(label, 10, 10);
  const int32_t line = area->get_font_height(font, 1.0f);
  ASSERT_GT(line, 10);
  // The text needs its own width plus 2 * 3 pixels of horizontal padding, and its height is one
  // line plus 2 * 2 pixels of vertical padding.
  EXPECT_EQ(label.get_min_width(), width_of(text) + 6);
  EXPECT_EQ(label.get_min_height(), line + 4);
  // A cropped label no longer demands room for its text, so only the padding of 6 is left, until
  // the larger default minimum of 40 takes over.
  label.set_text_crop_mode(true);
  EXPECT_EQ(label.get_min_width_internal(), 6);
  label.set_default_min_size(40, 0);
  EXPECT_EQ(label.get_min_width_internal(), 40);

  label.set_text_crop_mode(false);
  // Takes the padding off so that only the text is compared. The padding itself does not grow with
  // the text scale.
  const int32_t single = label.get_text_width() - 6;
  label.set_text_scale(2.0f);
  const int32_t twice = label.get_text_width() - 6;
  EXPECT_EQ(twice, width_of(text, 2.0f));
  // Hinting at each size moves the advances a little.
  EXPECT_NEAR(twice, 2 * single, 2 * single / 10);
  // The base minimum grows with the text scale too.
  label.set_text_crop_mode(true);
  // The default minimum of 40 is multiplied by the scale of 2, and the resulting 80 outweighs the
  // padding.
  EXPECT_EQ(label.get_min_width_internal(), 80);
}

// The rows run in order on one label, so each check builds on the rows before it. A row with a
// rejected value expects what an earlier row left behind, as with the alignment "middle", which
// keeps the right alignment. Moving or removing a row can therefore break later ones.
TEST_F(LabelTest, ConfigureTable) {
  struct Case {
    const char* name;
    const char* value;
    std::function<void(Label&)> check;
  };
  const Case cases[] = {
      {"padding", "4px",
       [](Label& l) {
         // A single length sets both separations. With two lengths, the first is the vertical one
         // and the second the horizontal one, as the next row shows.
         EXPECT_EQ(l.get_vseparation(), 4);
         EXPECT_EQ(l.get_hseparation(), 4);
       }},
      {"padding", "4px 6px",
       [](Label& l) {
         EXPECT_EQ(l.get_vseparation(), 4);
         EXPECT_EQ(l.get_hseparation(), 6);
       }},
      {"padding", "-1px",
       [](Label& l) {
         EXPECT_EQ(l.get_vseparation(), 4);
         EXPECT_EQ(l.get_hseparation(), 6);
       }},
      {"padding", "5px 655350001px",
       [](Label& l) {
         // The two lengths are judged separately: the 5 is taken, while the second one is out of
         // range and leaves the 6 of an earlier row in place.
         EXPECT_EQ(l.get_vseparation(), 5);
         EXPECT_EQ(l.get_hseparation(), 6);
       }},
      {"padding", "wide", [](Label& l) { EXPECT_EQ(l.get_vseparation(), 5); }},
      {"vseparation", "-1", [](Label& l) { EXPECT_EQ(l.get_vseparation(), 5); }},
      {"vseparation", "7", [](Label& l) { EXPECT_EQ(l.get_vseparation(), 7); }},
      {"shadow", "true", [](Label& l) { EXPECT_TRUE(l.get_shadow()); }},
      {"shadow", "false", [](Label& l) { EXPECT_FALSE(l.get_shadow()); }},
      {"shadow", "#ff0000",
       [](Label& l) {
         // A colour given as the shadow's value also switches the shadow on, which the row before
         // had turned off.
         EXPECT_TRUE(l.get_shadow());
         EXPECT_EQ(l.get_shadow_color(), RGBA_Color(255, 0, 0, 255));
       }},
      {"align", "right", [](Label& l) { EXPECT_EQ(l.get_justify(), Label::JUSTIFY_RIGHT); }},
      {"align", "middle", [](Label& l) { EXPECT_EQ(l.get_justify(), Label::JUSTIFY_RIGHT); }},
      {"align", "center", [](Label& l) { EXPECT_EQ(l.get_justify(), Label::JUSTIFY_CENTER); }},
      {"showdots", "true",
       [](Label& l) {
         // Asking for dots turns cropping on as well.
         EXPECT_TRUE(l.is_show_dots());
         EXPECT_TRUE(l.get_text_crop_mode());
       }},
      {"croptext", "no", [](Label& l) { EXPECT_FALSE(l.get_text_crop_mode()); }},
      {"showdots", "false",
       [](Label& l) {
         EXPECT_FALSE(l.is_show_dots());
         EXPECT_FALSE(l.get_text_crop_mode());
       }},
      {"textscale", "1.5", [](Label& l) { EXPECT_FLOAT_EQ(l.get_text_scale(), 1.5f); }},
      {"textscale", "nan", [](Label& l) { EXPECT_FLOAT_EQ(l.get_text_scale(), 1.5f); }},
      {"color", "#102030", [](Label& l) { EXPECT_EQ(l.get_color(), RGBA_Color(16, 32, 48, 255)); }},
      {"richtext", "true", [](Label& l) { EXPECT_TRUE(l.is_rich_text()); }},
      {"text", "Hello", [](Label& l) { EXPECT_EQ(l.get_text(), "Hello"); }},
      {"font", "no such font", [](Label& l) { EXPECT_EQ(l.get_font().style.size, 14); }},
      // Reaches Widget::configure, and the label answers true anyway.
      {"x", "12", [](Label& l) { EXPECT_EQ(l.get_pos_x(), 12); }},
      {"unknown-name", "1", [](Label& l) { EXPECT_EQ(l.get_pos_x(), 12); }},
  };
  Label label;
  place(label);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // configure answers true for every row, rejected values and unknown names included, so the
    // result says nothing about whether the value was used. Only the check after it does.
    EXPECT_TRUE(label.configure(c.name, c.value));
    c.check(label);
  }
  // The setters refuse negative values too, so the 7 from the vseparation row and the 6 from the
  // padding rows are still there.
  label.set_vseparation(-1);
  label.set_hseparation(-1);
  EXPECT_EQ(label.get_vseparation(), 7);
  EXPECT_EQ(label.get_hseparation(), 6);
}

TEST_F(LabelTest, SkinItem) {
  Label label;
  place(label);
  Skin skin;
  DynamicDataStruct item;
  item.set_str_var("label_color", "#203040");
  DynamicDataStruct font_entry;
  // The shadow sits in the nested font entry, not in the item itself. As in configure, a colour
  // here turns the shadow on.
  font_entry.set_str_var("shadow", "#00ff00");
  item.set_dynamic_data_struct_var("label_font", &font_entry);
  item.set_str_var("text", "From the skin");
  skin.set_dynamic_data_struct_var("label", &item);
  label.set_skin(skin);
  EXPECT_EQ(label.get_color(), RGBA_Color(32, 48, 64, 255));
  EXPECT_TRUE(label.get_shadow());
  EXPECT_EQ(label.get_shadow_color(), RGBA_Color(0, 255, 0, 255));
  EXPECT_EQ(label.get_text(), "From the skin");
}

TEST_F(LabelTest, DrawingPlacesTheTextByJustification) {
  struct Case {
    int32_t justify;
    // Gives the expected x from the label's width and its text width, padding included. For a text
    // width of 30 in a label of 120, left gives 3, right 120 - 30 - 3 = 87 and center 3 + 90 / 2 =
    // 48. A value that is none of the three justifications gives 0.
    std::function<int32_t(int32_t w, int32_t text_width)> x;
  };
  const Case cases[] = {
      {Label::JUSTIFY_LEFT, [](int32_t, int32_t) { return 3; }},
      {Label::JUSTIFY_RIGHT, [](int32_t w, int32_t tw) { return w - tw - 3; }},
      {Label::JUSTIFY_CENTER, [](int32_t w, int32_t tw) { return 3 + (w - tw) / 2; }},
      {7, [](int32_t, int32_t) { return 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.justify);
    Label label;
    RecordingArea* area = place(label, 120, 31);
    label.set_text("Mid");
    label.set_justify(c.justify);
    label.set_shadow(true);
    label.set_shadow_color(RGBA_Color(1, 2, 3, 255));
    label.set_text_scale(1.0f);
    // Forgets whatever the setup calls caused, so the event list checked at the end holds only
    // what draw_tree did.
    area->events.clear();
    label.draw_tree();
    ASSERT_EQ(area->cuts.size(), 1u);
    const TextCut& cut = area->cuts[0];
    const int32_t text_width = label.get_text_width();
    EXPECT_EQ(text_width, width_of("Mid") + 6);
    EXPECT_EQ(cut.x, c.x(120, text_width));
    // The text is centred vertically, with integer division at each step. For a line height of 17
    // this is 15 + 1 - 8 = 8.
    EXPECT_EQ(cut.y, 31 / 2 + 1 - area->get_font_height(font, 1.0f) / 2);
    // The text may run from its x to the label's right edge, so a left-aligned text at 3 gets 117
    // pixels.
    EXPECT_EQ(cut.max_width, 120 - cut.x);
    EXPECT_EQ(cut.text, "Mid");
    EXPECT_EQ(cut.color, RGBA_Color(0, 0, 20, 255));
    EXPECT_FLOAT_EQ(cut.scale, 1.0f);
    EXPECT_TRUE(cut.shadowed);
    EXPECT_FALSE(cut.rich);
    // The shadow's colour has to reach the area before the text is drawn, since the draw call
    // itself carries only the text colour and a flag.
    EXPECT_EQ(area->events, (std::vector<std::string>{"secondary", "cut"}));
    EXPECT_EQ(area->secondaries.back(), RGBA_Color(1, 2, 3, 255));
  }
}

TEST_F(LabelTest, MouseHooksEmitTheNotifications) {
  Label label;
  int entered = 0, left = 0;
  label.notify_mouse_enter.connect([&] { ++entered; });
  label.notify_mouse_leave.connect([&] { ++left; });
  label.mouse_enter_hook();
  // Leaving twice in a row is reported twice: the hooks emit on each call and do not track whether
  // the mouse was inside.
  label.mouse_leave_hook();
  label.mouse_leave_hook();
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 2);
}

}  // namespace
