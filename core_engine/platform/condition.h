#pragma once

#include <pthread.h>

// A pure wake-up event without predicate: a signal with nobody waiting is
// lost, so users re-check their own state after every wake-up.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void wait();
  // Gives up after `milliseconds`, measured on the monotonic clock from the call.
  void wait_for(int milliseconds);
  void signal();
  void broadcast();

 private:
  pthread_cond_t cond_;
  pthread_mutex_t mutex_;
};
