#pragma once

#include <cstdint>

// Where timers and stopwatches read the time. The default is the monotonic
// system clock, so a wall-clock step never moves them; tests install a
// ManualClock and advance it instead of sleeping.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual int64_t now_microseconds() const = 0;

  // The installed source's reading, or the monotonic system clock's.
  static int64_t microseconds();
  static int64_t milliseconds() { return microseconds() / 1000; }

  // Null restores the system clock. Returns the source it replaced.
  static ClockSource* install(ClockSource* source);
  static ClockSource* installed();
};
