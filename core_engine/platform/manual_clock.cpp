/*
 * Installs a hand-set clock, its start time stored first, and later restores the previous source.
 */
#include "core_engine/platform/manual_clock.h"

ManualClock::ManualClock(int64_t start_microseconds)
    : now_(start_microseconds), previous_(ClockSource::install(this)) {}

ManualClock::~ManualClock() {
  ClockSource::install(previous_);
}
