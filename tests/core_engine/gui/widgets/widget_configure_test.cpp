/*
 * Passes attribute names and texts to a widget's configure() and checks what each pair changes,
 * then how percentages and aspect ratios become minimum sizes within a parent. The table test
 * applies its rows in order to a single widget, so a row with an unusable value is checked against
 * the state left by earlier rows. The answer of configure() tells whether the name is known, not
 * whether the value was accepted. The remaining tests measure new widgets against parents of fixed
 * size, up to the largest size a widget may have.
 */
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Shows the aspect flag, which has no public reader.
class Configurable : public Widget {
 public:
  bool keeps_aspect() const { return keep_aspect_ratio; }
};

using WidgetConfigureTest = WidgetTest;

TEST_F(WidgetConfigureTest, AttributeTable) {
  // handled is the expected answer of configure(); check looks at the widget right after the call.
  struct Case {
    const char* name;
    const char* value;
    bool handled;
    std::function<void(Configurable&)> check;
  };
  // Rows must keep their order. For show, enabled and focusable only the exact words "true" and
  // "false" count, and other text leaves the flag alone: "TRUE" does not enable the widget again.
  // keep-aspect-ratio differs, as "yes" switches it off. Whole numbers may have leading blanks and
  // trailing text, so " -17px" gives -17, and text without digits gives 0 for x. Values that
  // overflow keep the old number, as do widths that are negative or above 655350000.
  const Case cases[] = {
      {"show", "false", true, [](Configurable& w) { EXPECT_FALSE(w.is_visible()); }},
      {"show", "maybe", true, [](Configurable& w) { EXPECT_FALSE(w.is_visible()); }},
      {"show", "true", true, [](Configurable& w) { EXPECT_TRUE(w.is_visible()); }},
      {"show", "", true, [](Configurable& w) { EXPECT_TRUE(w.is_visible()); }},
      {"enabled", "false", true, [](Configurable& w) { EXPECT_FALSE(w.is_enabled()); }},
      {"enabled", "TRUE", true, [](Configurable& w) { EXPECT_FALSE(w.is_enabled()); }},
      {"enabled", "true", true, [](Configurable& w) { EXPECT_TRUE(w.is_enabled()); }},
      {"focusable", "true", true, [](Configurable& w) { EXPECT_TRUE(w.can_focus()); }},
      {"focusable", "1", true, [](Configurable& w) { EXPECT_TRUE(w.can_focus()); }},
      {"focusable", "false", true, [](Configurable& w) { EXPECT_FALSE(w.can_focus()); }},
      {"input", "discard", true,
       [](Configurable& w) { EXPECT_EQ(w.get_input_mode(), Widget::INPUT_DISCARD); }},
      {"input", "sideways", true,
       [](Configurable& w) { EXPECT_EQ(w.get_input_mode(), Widget::INPUT_DISCARD); }},
      {"x", "42", true,
       [](Configurable& w) {
         EXPECT_EQ(w.get_pos_x(), 42);
         // No move of the draw area.
         EXPECT_EQ(w.get_draw_area()->get_x(), 0);
       }},
      {"x", "abc", true, [](Configurable& w) { EXPECT_EQ(w.get_pos_x(), 0); }},
      {"x", " -17px", true, [](Configurable& w) { EXPECT_EQ(w.get_pos_x(), -17); }},
      {"x", "99999999999", true, [](Configurable& w) { EXPECT_EQ(w.get_pos_x(), -17); }},
      {"y", "+9", true, [](Configurable& w) { EXPECT_EQ(w.get_pos_y(), 9); }},
      {"width", "25%", true,
       [](Configurable& w) {
         // A percentage is stored apart from the minimum size, which stays at 0. The "nan%" and
         // "inf%" rows then show that values that are not finite leave the 25 in place.
         EXPECT_FLOAT_EQ(w.get_per_width(), 25.0f);
         EXPECT_EQ(w.get_default_min_width(), 0);
       }},
      {"width", "nan%", true, [](Configurable& w) { EXPECT_FLOAT_EQ(w.get_per_width(), 25.0f); }},
      {"width", "inf%", true, [](Configurable& w) { EXPECT_FLOAT_EQ(w.get_per_width(), 25.0f); }},
      {"width", "120", true,
       [](Configurable& w) {
         // The reverse also holds: a plain number sets the minimum and does not clear the
         // percentage.
         EXPECT_EQ(w.get_default_min_width(), 120);
         EXPECT_FLOAT_EQ(w.get_per_width(), 25.0f);
       }},
      {"width", "-4", true, [](Configurable& w) { EXPECT_EQ(w.get_default_min_width(), 120); }},
      {"width", "3000000000", true,
       [](Configurable& w) { EXPECT_EQ(w.get_default_min_width(), 120); }},
      // Within an int but past the widget size limit.
      {"width", "2014444444", true,
       [](Configurable& w) { EXPECT_EQ(w.get_default_min_width(), 120); }},
      {"width", "655350001px", true,
       [](Configurable& w) { EXPECT_EQ(w.get_default_min_width(), 120); }},
      // Only twelve characters before the sign are read.
      {"width", "0000000000001%", true,
       [](Configurable& w) { EXPECT_FLOAT_EQ(w.get_per_width(), 0.0f); }},
      {"height", "33.5%", true,
       [](Configurable& w) { EXPECT_FLOAT_EQ(w.get_per_height(), 33.5f); }},
      {"height", "77", true, [](Configurable& w) { EXPECT_EQ(w.get_default_min_height(), 77); }},
      {"height", "700000000", true,
       [](Configurable& w) { EXPECT_EQ(w.get_default_min_height(), 77); }},
      {"keep-aspect-ratio", "true", true, [](Configurable& w) { EXPECT_TRUE(w.keeps_aspect()); }},
      {"keep-aspect-ratio", "yes", true, [](Configurable& w) { EXPECT_FALSE(w.keeps_aspect()); }},
      {"colour", "#ffffff", false, [](Configurable&) {}},
      {"", "", false, [](Configurable&) {}},
  };
  Configurable w;
  screen->add_child(&w);
  for (const Case& k : cases) {
    // Names the failing row, for example "width=25%", since all rows share the same checks.
    SCOPED_TRACE(std::string(k.name) + "=" + k.value);
    EXPECT_EQ(w.configure(k.name, k.value), k.handled);
    k.check(w);
  }
}

TEST_F(WidgetConfigureTest, PercentAndAspectSizesInAParent) {
  CountingWidget parent;
  screen->add_child(&parent);
  parent.set_size(400, 50);
  Configurable share;
  ASSERT_TRUE(share.configure("width", "25%"));
  // 25% of the parent's width of 400 is 100.
  EXPECT_EQ(share.get_min_width(&parent), 100);

  Configurable aspect;
  aspect.set_default_min_size(40, 20);
  ASSERT_TRUE(aspect.configure("keep-aspect-ratio", "true"));
  // Each side is derived from the parent's other side through the 40:20 ratio: the width is 50 *
  // 40 / 20 = 100 and the height 400 * 20 / 40 = 200. The two results are independent and do not
  // form a 2:1 pair.
  EXPECT_EQ(aspect.get_min_width(&parent), 100);
  EXPECT_EQ(aspect.get_min_height(&parent), 200);
}

TEST_F(WidgetConfigureTest, HugePercentagesStayWithinTheSizeLimit) {
  CountingWidget parent;
  screen->add_child(&parent);
  parent.set_size(100, 100);
  Configurable w;
  // Finite, so it is accepted, unlike "inf%". The limit has to take hold when the share of the
  // parent is worked out.
  ASSERT_TRUE(w.configure("width", "1e30%"));
  ASSERT_TRUE(w.configure("height", "1e30%"));
  EXPECT_LE(w.get_min_width(&parent), 655350000);
  EXPECT_LE(w.get_min_height(&parent), 655350000);
  parent.add_child(&w);
  w.set_size(w.get_min_width(&parent), w.get_min_height(&parent));
  // The share is cut to the limit exactly, and set_size() takes that value unchanged.
  EXPECT_EQ(w.get_width(), 655350000);

  Configurable aspect;
  aspect.set_default_min_size(655350000, 1);
  ASSERT_TRUE(aspect.configure("keep-aspect-ratio", "true"));
  parent.set_size(655350000, 655350000);
  // The width works out as 655350000 * 655350000 / 1, about 4.3e17 and far beyond an int32_t, and
  // is cut to the limit. The height is 655350000 * 1 / 655350000 = 1.
  EXPECT_EQ(aspect.get_min_width(&parent), 655350000);
  EXPECT_EQ(aspect.get_min_height(&parent), 1);
  for (const std::string& line : lines()) {
    // A log line carries its level between bars, so this finds severe errors raised by any of the
    // sizes above.
    EXPECT_EQ(line.find("|" + std::to_string(Logger::ERROR_SEVERE) + "|"), std::string::npos)
        << line;
  }
  w.unparent();
}

}  // namespace
