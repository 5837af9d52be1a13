#pragma once

#include <cstdint>

class CentralTimer;

// Elapsed time in milliseconds of a CentralTimer's frame-synchronous
// current_time, with pauses that are not counted. The timer must outlive
// the chronometer (the default timer lives until shutdown). A chronometer
// may live on any thread while the main thread updates its timer; it is
// not itself shared between threads.
class Chronometer {
 public:
  // On the default timer.
  explicit Chronometer(bool running = false);
  // On the named timer (the default one when unknown).
  Chronometer(bool running, const char* timer_name);
  Chronometer(bool running, CentralTimer* timer);

  void start();
  void pause();
  // Stopped and reading 0.
  void stop();
  // Reads 0 from now on; running or not as before.
  void reset();
  int64_t get_time() const;
  bool is_running() const { return running; }

 private:
  // The timer's current_time; 0 without a timer.
  int64_t now() const;
  // As now(), but falling back to the default timer.
  int64_t base_now() const;

  CentralTimer* central_timer;
  uint64_t base_time = 0;
  // Stopped: the time counted so far. Running: the time not to count.
  int64_t offset = 0;
  bool running;
};
