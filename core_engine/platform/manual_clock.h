#pragma once

#include <atomic>
#include <cstdint>

#include "core_engine/platform/clock_source.h"

// A clock that moves only when told to. Installs itself for its lifetime and
// puts the previous source back when it dies. It must outlive every thread
// that reads the clock: ClockSource calls through the installed pointer.
class ManualClock : public ClockSource {
 public:
  explicit ManualClock(int64_t start_microseconds = 1000000);
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  int64_t now_microseconds() const override { return now_.load(); }

  void advance_microseconds(int64_t delta) { now_.fetch_add(delta); }
  void advance_milliseconds(int64_t delta) { now_.fetch_add(delta * 1000); }
  void set_microseconds(int64_t value) { now_.store(value); }

 private:
  std::atomic<int64_t> now_;
  ClockSource* previous_;
};
