#pragma once

#include <cstdint>

// A microsecond stopwatch on ClockSource (monotonic unless a test clock is
// installed).
class Stopwatch {
 public:
  explicit Stopwatch(bool start_now = false);

  void start();
  void restart() { start(); }
  void stop();
  // While running: the time since start; otherwise what the last stop stored.
  int64_t get_elapsed() const;
  bool is_running() const { return running; }
  // The time since the last start, whether stopped since or not.
  int64_t get_time_since_start() const;

  int64_t elapsed = 0;
  bool running = false;

 private:
  int64_t start_time_ = 0;
  int64_t stop_time_ = 0;
};
