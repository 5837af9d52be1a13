#pragma once

#include <cstdint>

// Gregorian calendar arithmetic on (day, month, year) triples; months count
// from 1. Month numbers outside 1 to 12 count as 30-day months. Results that
// do not fit 32 bits saturate.

bool is_leap_year(int32_t year);
int32_t days_in_year(int32_t year);
int32_t days_per_month(int32_t month, int32_t year);
// Day number of the last day of month; 0 for month <= 0.
int32_t days_up_to_month(int32_t month, int32_t year);
// Days from date 1 to date 2; -1 when date 2 comes earlier.
int32_t days_between_dates(int32_t day1, int32_t month1, int32_t year1, int32_t day2,
                           int32_t month2, int32_t year2);
// -1 when date 2 comes earlier; otherwise days * 24 + hour2 - hour1, which may
// be negative on the same day.
int32_t hours_between_dates(int32_t day1, int32_t month1, int32_t year1, int32_t day2,
                            int32_t month2, int32_t year2, int32_t hour1, int32_t hour2);
// -1 when the hour count is -1 or negative; otherwise hours * 60 + minute2 -
// minute1. Both hours come before both minutes.
int32_t minutes_between_dates(int32_t day1, int32_t month1, int32_t year1, int32_t day2,
                              int32_t month2, int32_t year2, int32_t hour1, int32_t hour2,
                              int32_t minute1, int32_t minute2);
