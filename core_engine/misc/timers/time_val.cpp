/*
 * Sums duration fields into unsigned milliseconds, so negative fields subtract: 1 second and -200
 * ms give 800.
 */
#include "core_engine/misc/timers/time_val.h"

uint32_t TimeVal::calculate_time() const {
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  return u(days) * 86400000u + u(hours) * 3600000u + u(minutes) * 60000u + u(seconds) * 1000u +
         u(milliseconds);
}
