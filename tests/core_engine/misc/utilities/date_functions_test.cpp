/*
 * Checks calendar arithmetic on plain day, month and year numbers: leap years, month lengths, and
 * the days, hours and minutes between two dates. Fixed tables pin down the results for invalid
 * months, reversed dates and spans too large for 32 bits. Two random tests then compare the day
 * counts with std::chrono and with a year-by-year sum; the first also derives its expected hours
 * from the days and its minutes from the hours.
 */
#include <chrono>
#include <climits>
#include <random>

#include <gtest/gtest.h>

#include "core_engine/misc/utilities/date_functions.h"

TEST(DateFunctions, LeapYearsAndMonthLengths) {
  // The Gregorian rule is carried on through year 0 and below: -100 is not a leap year, while -400
  // is.
  struct Leap {
    int32_t year;
    bool leap;
  } leaps[] = {{1900, false}, {2000, true}, {2012, true}, {2013, false}, {2100, false},
               {2400, true},  {0, true},    {-4, true},   {-100, false}, {-400, true}};
  for (const auto& l : leaps) {
    EXPECT_EQ(is_leap_year(l.year), l.leap) << l.year;
    EXPECT_EQ(days_in_year(l.year), l.leap ? 366 : 365) << l.year;
  }
  // A month outside 1 to 12 counts as 30 days, out to both ends of the integer range.
  struct Month {
    int32_t month, year, days;
  } months[] = {{1, 2013, 31},         {2, 2012, 29},        {2, 1900, 28},  {2, 2000, 29},
                {4, 2013, 30},         {7, 2013, 31},        {8, 2013, 31},  {9, 2013, 30},
                {12, 2013, 31},        {0, 2013, 30},        {13, 2013, 30}, {-5, 2013, 30},
                {INT32_MIN, 2013, 30}, {INT32_MAX, 2013, 30}};
  for (const auto& m : months) EXPECT_EQ(days_per_month(m.month, m.year), m.days) << m.month;
  // The given month is included in full: February 2012 gives 31 + 29 = 60. Months below 1 give 0,
  // month 13 adds 30 to the year's 365, and a sum that is too large stops at INT32_MAX.
  struct UpTo {
    int32_t month, year, days;
  } upto[] = {{1, 2013, 31},   {2, 2012, 60},        {12, 2013, 365},
              {12, 2012, 366}, {0, 2013, 0},         {-3, 2013, 0},
              {13, 2013, 395}, {INT32_MIN, 2013, 0}, {INT32_MAX, 2013, INT32_MAX}};
  for (const auto& u : upto) EXPECT_EQ(days_up_to_month(u.month, u.year), u.days) << u.month;
}

TEST(DateFunctions, TableOfDifferences) {
  // Reversed dates give -1 whatever the distance: 1.1.2014 to 1.1.2013 is -1, not -365. From 1900
  // to 2000 there are 24 leap days, as 1900 has none and that of 2000 is not reached: 36500 + 24 =
  // 36524.
  struct Case {
    int32_t d1, m1, y1, d2, m2, y2, days;
  } cases[] = {
      {1, 1, 2012, 1, 1, 2013, 366}, {31, 12, 2012, 1, 1, 2013, 1}, {5, 3, 2013, 5, 3, 2013, 0},
      {6, 3, 2013, 5, 3, 2013, -1},  {1, 4, 2013, 1, 3, 2013, -1},  {1, 1, 2014, 1, 1, 2013, -1},
      {28, 2, 2012, 1, 3, 2012, 2},  {28, 2, 2013, 1, 3, 2013, 1},  {1, 1, 1900, 1, 1, 2000, 36524},
      {31, 1, 2013, 1, 2, 2013, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_between_dates(c.d1, c.m1, c.y1, c.d2, c.m2, c.y2), c.days)
        << c.d1 << "." << c.m1 << "." << c.y1 << " - " << c.d2 << "." << c.m2 << "." << c.y2;
  }
  // Hours and minutes: both hours come before both minutes.
  EXPECT_EQ(hours_between_dates(1, 1, 2013, 1, 1, 2013, 10, 8), -2);
  // One day gives 24 hours, and the hours of the day add 8 - 10, so 22.
  EXPECT_EQ(hours_between_dates(1, 1, 2013, 2, 1, 2013, 10, 8), 22);
  // Once the dates are reversed the hours of the day no longer matter: the result is -1, not -24 +
  // 2 = -22.
  EXPECT_EQ(hours_between_dates(2, 1, 2013, 1, 1, 2013, 8, 10), -1);
  EXPECT_EQ(minutes_between_dates(1, 1, 2013, 1, 1, 2013, 10, 10, 30, 20), -10);
  // A negative hour count gives -1 at once, not -60 + 20 = -40. In the line above the hours are
  // equal, so the minutes' own difference of -10 comes through.
  EXPECT_EQ(minutes_between_dates(1, 1, 2013, 1, 1, 2013, 10, 9, 30, 50), -1);
  EXPECT_EQ(minutes_between_dates(1, 1, 2013, 2, 1, 2013, 10, 9, 30, 50), 23 * 60 + 20);
  EXPECT_EQ(minutes_between_dates(2, 1, 2013, 1, 1, 2013, 9, 10, 30, 50), -1);
}

TEST(DateFunctions, HugeSpansSaturate) {
  // The true values do not fit in 32 bits: a million years are about 8.8 billion hours, and 100000
  // years about 53 billion minutes, against a limit of about 2.1 billion.
  EXPECT_EQ(days_between_dates(1, 1, INT32_MIN, 1, 1, INT32_MAX), INT32_MAX);
  EXPECT_EQ(hours_between_dates(1, 1, 0, 1, 1, 1000000, 0, 0), INT32_MAX);
  EXPECT_EQ(minutes_between_dates(1, 1, 0, 1, 1, 100000, 0, 0, 0, 0), INT32_MAX);
}

// Ordered pairs across 1900-2100 agree with std::chrono's calendar;
// reversed pairs give -1 (or a negative hour and minute count).
TEST(DateFunctions, AgreeWithChrono) {
  using namespace std::chrono;
  // The fixed seed makes the engine produce the same sequence in each run, so a failure can be
  // repeated.
  std::mt19937 rng(1900);
  // Day numbers count from 1 January 1970, so the lower bound is negative.
  std::uniform_int_distribution<int> day_number(
      sys_days(year(1900) / 1 / 1).time_since_epoch().count(),
      sys_days(year(2100) / 12 / 31).time_since_epoch().count());
  std::uniform_int_distribution<int> hour(0, 23), minute(0, 59);
  for (int i = 0; i < 100000; ++i) {
    sys_days a{days(day_number(rng))}, b{days(day_number(rng))};
    if (b < a) std::swap(a, b);
    year_month_day da(a), db(b);
    int32_t d1 = unsigned(da.day()), m1 = unsigned(da.month()), y1 = int(da.year());
    int32_t d2 = unsigned(db.day()), m2 = unsigned(db.month()), y2 = int(db.year());
    int32_t expect = (b - a).count();
    ASSERT_EQ(days_between_dates(d1, m1, y1, d2, m2, y2), expect)
        << d1 << "." << m1 << "." << y1 << " - " << d2 << "." << m2 << "." << y2;
    int h1 = hour(rng), h2 = hour(rng), mi1 = minute(rng), mi2 = minute(rng);
    int32_t hours_expect = expect * 24 + h2 - h1;
    ASSERT_EQ(hours_between_dates(d1, m1, y1, d2, m2, y2, h1, h2), hours_expect);
    int32_t minutes = minutes_between_dates(d1, m1, y1, d2, m2, y2, h1, h2, mi1, mi2);
    // The hour count can be negative here only when both days are equal and h2 is below h1, since
    // one whole day outweighs any difference in hours. The minutes are then -1.
    ASSERT_EQ(minutes, hours_expect < 0 ? -1 : hours_expect * 60 + mi2 - mi1);
    // Equal days have no reversed order, so the -1 rule for dates does not apply to them.
    if (a != b) {
      EXPECT_EQ(days_between_dates(d2, m2, y2, d1, m1, y1), -1);
      EXPECT_EQ(hours_between_dates(d2, m2, y2, d1, m1, y1, h2, h1), -1);
      EXPECT_EQ(minutes_between_dates(d2, m2, y2, d1, m1, y1, h2, h1, mi2, mi1), -1);
    }
  }
}

// The closed-form count of whole years matches a year-by-year loop, also
// before year 0.
TEST(DateFunctions, WholeYearsMatchALoop) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> y(-3000, 3000);
  for (int i = 0; i < 2000; ++i) {
    int32_t y1 = y(rng), y2 = y(rng);
    if (y2 < y1) std::swap(y1, y2);
    // For equal years the sum below would still count a whole year, while the right answer is 0.
    if (y1 == y2) continue;
    int32_t expect = 0;
    // Year y1 is added in parts, February to December here and January's 31 days below, while the
    // loop over k takes the years strictly between.
    for (int32_t m = 2; m <= 12; ++m) expect += days_per_month(m, y1);
    for (int32_t k = y1 + 1; k < y2; ++k) expect += days_in_year(k);
    expect += 31 + 0;  // January of year1, then day 1 to day 1
    ASSERT_EQ(days_between_dates(1, 1, y1, 1, 1, y2), expect) << y1 << " " << y2;
  }
}
