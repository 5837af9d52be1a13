/*
 * Measures text against three fonts with known glyph widths, so each expected number can be added
 * up by hand. A FontRef supplies the id and the style, the registry turns the id into a font, and
 * the measuring functions add scaled advances and spacing, switching fonts at font tags in rich
 * mode. Proportional and fixed-width fonts follow different rules for spacing, so both are
 * covered. Without a registry, or with an empty one, the measurements tested at the end answer 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/resources/rich_text.h"

namespace {

Glyph drawn(uint32_t width) {
  Glyph g;
  g.kind = Glyph::DRAWN;
  g.width = width;
  return g;
}

// Proportional: glyph 0 (and so every undefined character) 4 wide, 'a' 5,
// 'b' 6, 'c' 7, a blank 3; height 10. "big": 'a' 10, 'b' 12, height 20.
// "fixed": every character 8 wide, height 9.
class TextMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FontManager::create());
    registry = FontManager::get_singleton_instance();

    CSPFont normal = CSPFont::adopt(new Font());
    normal->set_description(FontDescription("default_font", ""));
    normal->set_height(10);
    normal->set_glyph(0, drawn(4));
    normal->set_glyph('a', drawn(5));
    normal->set_glyph('b', drawn(6));
    normal->set_glyph('c', drawn(7));
    // drawn() supplies the width, then the kind is changed, because a blank advances by its width
    // but takes no spacing.
    Glyph blank = drawn(3);
    blank.kind = Glyph::BLANK;
    normal->set_glyph(' ', blank);
    normal->set_spacing(1);
    registry->set_default_font(normal);

    CSPFont big = CSPFont::adopt(new Font());
    big->set_description(FontDescription("big", ""));
    big->set_height(20);
    big->set_glyph(0, drawn(9));
    big->set_glyph('a', drawn(10));
    big->set_glyph('b', drawn(12));
    big->set_spacing(1);
    registry->register_font(big);

    CSPFont fixed = CSPFont::adopt(new Font());
    fixed->set_description(FontDescription("fixed", ""));
    fixed->set_height(9);
    fixed->set_fixed_width(8);
    fixed->set_glyph(0, drawn(8));
    fixed->set_spacing(1);
    fixed_ref.id = registry->register_font(fixed);
  }
  // Later tests expect to find no manager, so it may not outlive the fixture.
  void TearDown() override { FontManager::destroy(); }

  FontManager* registry = nullptr;
  // Keeps its default id 0, which names the default font set in SetUp.
  FontRef normal_ref;
  FontRef fixed_ref;
};

TEST_F(TextMeasureTest, PlainWidthsAddAdvanceAndSpacing) {
  CSPFont normal = registry->get_font(0);
  EXPECT_EQ(measure_plain_width("ab", *normal, 0, -1), 5 + 1 + 6 + 1);
  // No spacing after a blank.
  EXPECT_EQ(measure_plain_width("a b", *normal, 0, -1), 6 + 3 + 7);
  EXPECT_EQ(measure_plain_width("", *normal, 0, -1), 0);

  struct RangeCase {
    int start, count, width;
  };
  // With spacing, 'a', 'b' and 'c' take 6, 7 and 8. A negative start counts as 0, a count of -1
  // means up to the end (21), a count past the end is cut (8 for 'c' alone), and a start past the
  // end gives 0.
  for (const RangeCase& c : {RangeCase{1, 1, 7}, RangeCase{-4, -1, 21}, RangeCase{2, 99, 8},
                             RangeCase{5, 2, 0}, RangeCase{0, 0, 0}}) {
    EXPECT_EQ(measure_text_range_width(1.0f, "abc", c.start, c.count, normal_ref, false), c.width)
        << c.start << " " << c.count;
  }
  EXPECT_EQ(measure_text_width(1.0f, "a b", normal_ref, false), 16);
  // Scale applies to the advances and to the spacing.
  EXPECT_EQ(measure_text_width(2.0f, "ab", normal_ref, false), 10 + 2 + 12 + 2);
  // The reference's style sets the spacing on the shared font.
  FontRef wide = normal_ref;
  wide.style.spacing = 3;
  EXPECT_EQ(measure_text_width(1.0f, "ab", wide, false), 5 + 3 + 6 + 3);
  // Measuring has a lasting side effect: the spacing stays on the shared font. A call such as
  // measure_plain_width, which takes the bare font and no style, then uses whatever was set last.
  EXPECT_EQ(normal->get_spacing(), 3);
}

TEST_F(TextMeasureTest, FixedWidthRangesMeasureCountTimesWidth) {
  // Three cells of 8 give 24: range and width measurements of a fixed-width font add no spacing.
  EXPECT_EQ(measure_text_range_width(1.0f, "abcdef", 1, 3, fixed_ref, false), 24);
  EXPECT_EQ(measure_text_width(1.0f, "abcdef", fixed_ref, false), 48);
  // From index 4 two characters are left, so the width is 2 * 8 * 1.5 = 24.
  EXPECT_EQ(measure_text_range_width(1.5f, "abcdef", 4, -1, fixed_ref, false), 24);
}

TEST_F(TextMeasureTest, RichTextSwitchesFontsByName) {
  EXPECT_EQ(measure_text_width(1.0f, "{{Fbig}}ab", normal_ref, true), 10 + 1 + 12 + 1);
  // 'x' has no glyph of its own and takes glyph 0's width, 4 plus 1 for spacing. The tag itself
  // adds nothing.
  EXPECT_EQ(measure_text_width(1.0f, "x{{Fbig}}ab", normal_ref, true), 4 + 1 + 24);
  EXPECT_EQ(measure_text_width(1.0f, "{{Cff0000}}ab{{B}}", normal_ref, true), 13);
  // A text starting with no valid tag measures as plain.
  EXPECT_EQ(measure_text_width(1.0f, "{{x}}ab", normal_ref, true),
            measure_text_width(1.0f, "{{x}}ab", normal_ref, false));
  // The five characters of "{{x}}" each take glyph 0's 4 plus 1, then 'a' adds 6 and 'b' adds 7.
  EXPECT_EQ(measure_text_width(1.0f, "{{x}}ab", normal_ref, true), 5 * 5 + 6 + 7);
  // The named font is used as registered: the reference's scale stays off it.
  EXPECT_EQ(measure_text_width(2.0f, "a{{Fbig}}a", normal_ref, true), 10 + 2 + 10 + 1);
}

TEST_F(TextMeasureTest, VisibleFittingCountsACharacterEndingOnTheWidth) {
  // 'a' ends at 6 and 'b' at 13 including spacing, so 13 holds two characters and 12 only one.
  EXPECT_EQ(count_visible_fitting(1.0f, "abc", 13, normal_ref, false), 2);
  EXPECT_EQ(count_visible_fitting(1.0f, "abc", 12, normal_ref, false), 1);
  EXPECT_EQ(count_visible_fitting(1.0f, "abc", 100, normal_ref, false), 3);
  EXPECT_EQ(count_visible_fitting(1.0f, "abc", 0, normal_ref, false), 0);

  // Rich: tags are not counted and font tags switch the widths.
  EXPECT_EQ(count_visible_fitting(1.0f, "a{{Fbig}}ab", 17, normal_ref, true), 2);
  // The first 'a' ends at 6, the big 'a' at 17 and the big 'b' at 30, so 29 is one short of the
  // third character.
  EXPECT_EQ(count_visible_fitting(1.0f, "a{{Fbig}}ab", 29, normal_ref, true), 2);
  EXPECT_EQ(count_visible_fitting(1.0f, "a{{Fbig}}ab", 30, normal_ref, true), 3);
  EXPECT_EQ(count_visible_fitting(1.0f, "{{B}}abc", 13, normal_ref, true), 2);
  // An invalid tag makes the rest plain, and the count ends.
  EXPECT_EQ(count_visible_fitting(1.0f, "{{x}}abc", 1000, normal_ref, true), 8);
  // After the plain "ab" the invalid tag turns the remaining 11 characters into text, and even the
  // valid {{B}} behind it is counted.
  EXPECT_EQ(count_visible_fitting(1.0f, "ab{{x}}{{B}}c", 1000, normal_ref, true), 13);

  // Fixed width: stripped in rich mode, cell plus spacing, never past the text.
  EXPECT_EQ(count_visible_fitting(1.0f, "{{B}}abcd", 30, fixed_ref, true), 3);
  EXPECT_EQ(count_visible_fitting(1.0f, "{{B}}abcd", 1000, fixed_ref, true), 4);
  EXPECT_EQ(count_visible_fitting(1.0f, "abcd", -5, fixed_ref, false), 0);
}

TEST_F(TextMeasureTest, FittingCharsStayWithinTheText) {
  // Unlike count_visible_fitting, this counts bare cells of 8: two end at 16 and fit into 17,
  // while 9 per cell would allow only one.
  EXPECT_EQ(count_fitting_chars(1.0f, "abc", fixed_ref, 17, false), 2);
  EXPECT_EQ(count_fitting_chars(1.0f, "abc", fixed_ref, 1000, false), 3);
  EXPECT_EQ(count_fitting_chars(1.0f, "abc", fixed_ref, -5, false), 0);
  EXPECT_EQ(count_fitting_chars(1.0f, "", fixed_ref, 100, false), 0);

  EXPECT_EQ(count_fitting_chars(1.0f, "abc", normal_ref, 13, false), 2);
  EXPECT_EQ(count_fitting_chars(1.0f, "abc", normal_ref, 12, false), 1);
  EXPECT_EQ(count_fitting_chars(1.0f, "abc", normal_ref, 100, false), 3);
  EXPECT_EQ(count_fitting_chars(1.0f, "abc", normal_ref, -5, false), 0);
  // Rich: a leading tag gives 0; otherwise only the first run counts.
  EXPECT_EQ(count_fitting_chars(1.0f, "{{B}}abc", normal_ref, 100, true), 0);
  EXPECT_EQ(count_fitting_chars(1.0f, "ab{{B}}c", normal_ref, 100, true), 2);
}

TEST_F(TextMeasureTest, LineHeightIsTheTallestNamedFont) {
  EXPECT_EQ(rich_line_height(1.0f, "a{{Fbig}}b", normal_ref, false), 10);
  EXPECT_EQ(rich_line_height(1.0f, "a{{Fbig}}b", normal_ref, true), 20);
  // The reference's own font is the lower limit: "fixed" is only 9 high, so the line keeps 10. At
  // scale 2 the base height becomes 20.
  EXPECT_EQ(rich_line_height(1.0f, "{{Ffixed}}b", normal_ref, true), 10);
  EXPECT_EQ(rich_line_height(2.0f, "{{Ffixed}}b", normal_ref, true), 20);
  EXPECT_EQ(rich_line_height(1.0f, "b", fixed_ref, true), 9);
}

TEST(TextMeasureWithoutRegistry, EverythingAnswersZero) {
  ASSERT_EQ(FontManager::get_singleton_instance(), nullptr);
  const FontRef ref;
  EXPECT_EQ(measure_text_width(1.0f, "abc", ref, false), 0);
  EXPECT_EQ(measure_text_width(1.0f, "{{Fbig}}abc", ref, true), 0);
  EXPECT_EQ(measure_text_range_width(1.0f, "abc", 0, 2, ref, false), 0);
  EXPECT_EQ(count_fitting_chars(1.0f, "abc", ref, 100, false), 0);
  EXPECT_EQ(count_visible_fitting(1.0f, "abc", 100, ref, true), 0);
  // A line height of 0 here is the rule: callers that place lines must
  // not divide by it.
  EXPECT_EQ(rich_line_height(1.0f, "abc", ref, true), 0);
}

TEST(TextMeasureEmptyRegistry, EverythingAnswersZero) {
  // A manager without fonts has nothing at id 0, so the measurements meet a missing font and not a
  // missing registry.
  ASSERT_TRUE(FontManager::create());
  const FontRef ref;
  EXPECT_EQ(measure_text_width(1.0f, "abc", ref, false), 0);
  EXPECT_EQ(count_visible_fitting(1.0f, "abc", 100, ref, false), 0);
  EXPECT_EQ(rich_line_height(1.0f, "abc", ref, false), 0);
  FontManager::destroy();
}

}  // namespace
