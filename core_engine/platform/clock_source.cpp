/*
 * Sends time readings through one atomic pointer, falling back to the system clock while it is
 * null.
 */
#include "core_engine/platform/clock_source.h"

#include <time.h>

#include <atomic>

namespace {
std::atomic<ClockSource*> current_source{nullptr};
}

int64_t ClockSource::microseconds() {
  if (ClockSource* s = current_source.load(std::memory_order_acquire)) return s->now_microseconds();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The pointer is not owned: a source must outlive its installation, and the replaced one is not
// deleted.
ClockSource* ClockSource::install(ClockSource* source) {
  return current_source.exchange(source, std::memory_order_acq_rel);
}

ClockSource* ClockSource::installed() {
  return current_source.load(std::memory_order_acquire);
}
