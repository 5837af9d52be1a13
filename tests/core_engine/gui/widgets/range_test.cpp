// The value model's bounds, page and follow rules, with the signals counted
// in the order they arrive.
#include "core_engine/gui/widgets/range.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One setter call on a fresh range, with the state and signals expected after it. The value may
// not go above max - page, so with 100 and 10 the highest value is 90.
struct RangeCase {
  const char* name;
  int32_t value, min, max, page;
  bool follow;
  std::function<void(Range&)> act;
  double want_value, want_min, want_max, want_page;
  std::string want_signals;  // 'c' changed, 'v' value_changed
};

TEST(RangeTest, SettersKeepTheBoundsAndSignalInOrder) {
  // In "max below min moves the value", -5 is raised to the minimum 0. The span is then 0, so the
  // page shrinks to 0 and the value drops from 50 to 0. The value signal comes first, followed by
  // one 'c' for the maximum and one for the page. With follow on, a value at the old end (90 + 10
  // = 100) moves to the new end, 200 - 10 = 190.
  const std::vector<RangeCase> cases = {
      {"value above the page end", 0, 0, 100, 10, false, [](Range& r) { r.set_val(95); }, 90, 0,
       100, 10, "v"},
      {"value below min", 50, 0, 100, 10, false, [](Range& r) { r.set_val(-3); }, 0, 0, 100, 10,
       "v"},
      {"same value is silent", 50, 0, 100, 10, false, [](Range& r) { r.set_val(50); }, 50, 0, 100,
       10, ""},
      {"without signal", 50, 0, 100, 10, false, [](Range& r) { r.set_val_without_signal(60); }, 60,
       0, 100, 10, ""},
      {"max below min", 0, 0, 100, 10, false, [](Range& r) { r.set_max(-5); }, 0, 0, 0, 0, "cc"},
      {"max below min moves the value", 50, 0, 100, 10, false, [](Range& r) { r.set_max(-5); }, 0,
       0, 0, 0, "vcc"},
      {"page larger than the span", 30, 0, 100, 0, false, [](Range& r) { r.set_page_size(200); }, 0,
       0, 100, 100, "vc"},
      {"same page is silent", 30, 0, 100, 10, false, [](Range& r) { r.set_page_size(10); }, 30, 0,
       100, 10, ""},
      {"follow at the end", 90, 0, 100, 10, true, [](Range& r) { r.set_max(200); }, 190, 0, 200, 10,
       "vc"},
      {"follow not at the end", 40, 0, 100, 10, true, [](Range& r) { r.set_max(200); }, 40, 0, 200,
       10, "c"},
      {"no follow at the end", 90, 0, 100, 10, false, [](Range& r) { r.set_max(200); }, 90, 0, 200,
       10, "c"},
      {"shrinking max pulls the value", 90, 0, 100, 10, false, [](Range& r) { r.set_max(50); }, 40,
       0, 50, 10, "vc"},
      {"min above max", 50, 0, 100, 10, false, [](Range& r) { r.set_min(150); }, 100, 100, 100, 0,
       "vcc"},
      {"min pulls the value up", 5, 0, 100, 10, false, [](Range& r) { r.set_min(20); }, 20, 20, 100,
       10, "vc"},
      {"int value", 0, 0, 100, 10, false, [](Range& r) { r.set_int_val(7); }, 7, 0, 100, 10, "v"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Range r(c.value, c.min, c.max, 1, c.page);
    r.set_follow(c.follow);
    std::string signals;
    // Connected after construction and set_follow, so the string holds just the signals of the
    // tested call.
    r.changed.connect([&] { signals += 'c'; });
    r.value_changed.connect([&] { signals += 'v'; });
    c.act(r);
    // Exact comparison of doubles is fine here, as the expected numbers are whole and small.
    EXPECT_EQ(r.get_val(), c.want_value);
    EXPECT_EQ(r.get_min(), c.want_min);
    EXPECT_EQ(r.get_max(), c.want_max);
    EXPECT_EQ(r.get_page_size(), c.want_page);
    EXPECT_EQ(signals, c.want_signals);
    EXPECT_LE(r.get_min(), r.get_max());
  }
}

TEST(RangeTest, ConstructorLimitsThePageAndTheValue) {
  // The page is limited first, from 250 to the span of 100. That leaves 0 as the highest value, so
  // 95 becomes 0. With a page of 10, as below, it becomes 90.
  Range r(95, 0, 100, 3, 250);
  EXPECT_EQ(r.get_page_size(), 100);
  EXPECT_EQ(r.get_val(), 0);
  EXPECT_EQ(r.get_step_size(), 3);
  Range s(95, 0, 100, -2, 10);
  EXPECT_EQ(s.get_val(), 90);
  EXPECT_EQ(s.get_step_size(), -2);  // stored as given
}

TEST(RangeTest, IntValueTruncates) {
  Range r(0, -10, 10, 1, 0);
  // Truncation goes towards zero, so -2.75 gives -2, where rounding down would give -3.
  r.set_val(-2.75);
  EXPECT_EQ(r.get_int_val(), -2);
  r.set_val(3.9);
  EXPECT_EQ(r.get_int_val(), 3);
}

}  // namespace
