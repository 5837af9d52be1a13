// Value slider labels: fixed-width integer part, sign column and decimals.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/h_value_slider.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/v_value_slider.h"

namespace {

struct LabelCase {
  double min, max, value;
  int32_t digits;
  bool left_zeros;
  const char* want;
};

TEST(ValueSliderTest, LabelTextTable) {
  const std::vector<LabelCase> cases = {
      {0, 100, 7, 0, false, "  7"},
      {0, 100, 7, 0, true, "007"},
      {0, 100, 42.5, 2, true, "042.50"},
      {0, 100, 0, 0, false, "  0"},
      {-10, 10, -3, 0, true, "-03"},
      {-10, 10, 4, 0, true, " 04"},
      {-10, 10, 0, 0, false, "  0"},
      {0.2, 0.7, 0.5, 0, true, "0"},
      {0.2, 0.7, 0.5, 1, true, "0.5"},
      // Past the int range the digits still come out.
      {0, 1e12, 123456789012.0, 0, true, "0123456789012"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ValueSlider::format(c.value, c.min, c.max, c.digits, c.left_zeros), c.want);
  }
}

TEST(ValueSliderTest, LabelFollowsTheBoundRange) {
  HValueSlider vs;
  EXPECT_EQ(vs.get_label()->get_text(), "000");
  vs.set_left_zeros(false);
  Range r(0, -10, 10, 1, 0);
  vs.set_range(&r);
  EXPECT_EQ(vs.get_slider()->get_range(), &r);
  r.set_val(-3);
  EXPECT_EQ(vs.get_label()->get_text(), "- 3");
  vs.set_left_zeros(true);
  EXPECT_EQ(vs.get_label()->get_text(), "-03");
  vs.set_digits(2);
  EXPECT_EQ(vs.get_label()->get_text(), "-03.00");
  vs.set_digits(9);
  vs.set_digits(-1);
  EXPECT_EQ(vs.get_digits(), 2);
  EXPECT_EQ(vs.get_label()->get_text(), "-03.00");
  r.set_max(1000);
  EXPECT_EQ(vs.get_label()->get_text(), "-0003.00");
}

TEST(ValueSliderTest, VerticalHoldsAVerticalSlider) {
  VValueSlider vs;
  EXPECT_TRUE(vs.get_slider()->is_vertical());
  EXPECT_FALSE(vs.is_vertical());
}

// A range that goes while shown leaves the slider and its label on one
// range of their own; one let go of while shown lives until the slider goes.
TEST(ValueSliderTest, HoldsItsRangeAndFallsBackWhenItGoes) {
  HValueSlider vs;
  {
    Range r(7, 0, 10, 1, 0);
    vs.set_range(&r);
    EXPECT_EQ(r.get_holders(), 2);
    EXPECT_EQ(vs.get_label()->get_text(), "07");
  }
  ASSERT_NE(vs.get_range(), nullptr);
  EXPECT_EQ(vs.get_slider()->get_range(), vs.get_range());
  vs.get_range()->set_val(42);
  EXPECT_EQ(vs.get_label()->get_text(), "042");

  auto* shared = new Range(3, 0, 10, 1, 0);
  {
    HValueSlider user;
    user.set_range(shared);
    shared->release_when_unheld();
    EXPECT_EQ(user.get_range(), shared);
    shared->set_val(5);
    EXPECT_EQ(user.get_label()->get_text(), "05");
  }  // The last holder frees it (ASan checks).
}

}  // namespace
