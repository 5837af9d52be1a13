/*
 * Counts the days between two dates, with a formula for the whole years and a loop of at most
 * twelve passes for the months. days_between works in 64 bits, and the public functions narrow its
 * result through saturate or first scale it to hours and minutes. An earlier date 2 yields -1,
 * which the hour and minute versions test before scaling, since -1 * 24 would pass for a real
 * span. Day, hour and minute values are not range-checked.
 */
#include "core_engine/misc/utilities/date_functions.h"

#include <algorithm>

namespace {
// Bit m set for the 31-day months.
constexpr int32_t LONG_MONTHS = 0x15AA;

int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Leap years in [1, year] (negative counts for years before 1), by the same
// rule as is_leap_year, so spans of years cost no loop.
int64_t leap_years_through(int64_t year) {
  // Division truncates toward zero, so an inexact negative quotient is lowered by one: -1 / 4
  // gives -1, not 0. That makes the count step up at year 0, which is_leap_year also accepts.
  auto floor_div = [](int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  };
  return floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400);
}

// Days of the months first..last (inclusive) of year; empty when last < first.
int64_t days_of_months(int32_t first, int32_t last, int32_t year) {
  if (last < first) return 0;
  int64_t sum = 0;
  int32_t lo = std::max(first, 1);
  int32_t hi = std::min(last, 12);
  for (int32_t m = lo; m <= hi; ++m) sum += days_per_month(m, year);
  // Months outside 1..12 have 30 days each.
  int64_t outside = int64_t{last} - first + 1 - std::max(0, hi - lo + 1);
  // Months 11 to 14 give 30 + 31 from the loop and 2 * 30 here, 121 in all.
  return sum + outside * 30;
}

int64_t days_between(int32_t day1, int32_t month1, int32_t year1, int32_t day2, int32_t month2,
                     int32_t year2) {
  if (year2 < year1) return -1;
  if (year2 == year1) {
    if (month2 < month1) return -1;
    if (month2 == month1) return day2 < day1 ? -1 : int64_t{day2} - day1;
  }
  int64_t sum;
  if (year1 == year2) {
    sum = days_of_months(month1 + 1, month2 - 1, year1);
  } else {
    sum = days_of_months(month1 + 1, 12, year1);
    int64_t whole_years = int64_t{year2} - year1 - 1;
    // Adds the leap days of the years strictly between: 2019 to 2025 gives 5 * 365 + 491 - 489 =
    // 1827.
    sum += whole_years * 365 + leap_years_through(int64_t{year2} - 1) - leap_years_through(year1);
    sum += days_of_months(1, month2 - 1, year2);
  }
  // Adds what is left of month 1 and the days into month 2: 30 January to 1 March 2024 is 29 + 31
  // + (1 - 30) = 31.
  return sum + days_per_month(month1, year1) + (int64_t{day2} - day1);
}
}  // namespace

bool is_leap_year(int32_t year) {
  if ((year & 3) != 0) return false;
  if (year == 100 * (year / 100)) return year == 400 * (year / 400);
  return true;
}

int32_t days_in_year(int32_t year) {
  return is_leap_year(year) ? 366 : 365;
}

int32_t days_per_month(int32_t month, int32_t year) {
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  // The range test must come first, because shifting by a negative or too large month is
  // undefined.
  if (month >= 1 && month <= 12 && (LONG_MONTHS >> month) & 1) return 31;
  return 30;
}

int32_t days_up_to_month(int32_t month, int32_t year) {
  if (month <= 0) return 0;
  return saturate(days_of_months(1, month, year));
}

int32_t days_between_dates(int32_t day1, int32_t month1, int32_t year1, int32_t day2,
                           int32_t month2, int32_t year2) {
  return saturate(days_between(day1, month1, year1, day2, month2, year2));
}

int32_t hours_between_dates(int32_t day1, int32_t month1, int32_t year1, int32_t day2,
                            int32_t month2, int32_t year2, int32_t hour1, int32_t hour2) {
  int64_t days = days_between(day1, month1, year1, day2, month2, year2);
  if (days == -1) return -1;
  return saturate(days * 24 + (int64_t{hour2} - hour1));
}

int32_t minutes_between_dates(int32_t day1, int32_t month1, int32_t year1, int32_t day2,
                              int32_t month2, int32_t year2, int32_t hour1, int32_t hour2,
                              int32_t minute1, int32_t minute2) {
  int64_t days = days_between(day1, month1, year1, day2, month2, year2);
  if (days == -1) return -1;
  int64_t hours = days * 24 + (int64_t{hour2} - hour1);
  if (hours < 0) return -1;
  return saturate(hours * 60 + (int64_t{minute2} - minute1));
}
