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
  // Waits unless `ready()`, checked under the condition's own mutex, already
  // holds. A signaller that changes the state before it signals can then
  // never be missed between the check and the wait.
  template <typename Ready>
  void wait_unless(Ready ready) {
    pthread_mutex_lock(&mutex_);
    if (!ready()) pthread_cond_wait(&cond_, &mutex_);
    pthread_mutex_unlock(&mutex_);
  }
  // Gives up after `milliseconds`, measured on the monotonic clock from the call.
  void wait_for(int milliseconds);
  void signal();
  // Runs `change` under the condition's own mutex and wakes one waiter when
  // it returns true: a waiter using wait_unless sees the change and the
  // wake-up together, and the signaller is done with the condition once
  // the waiter can see the change.
  template <typename Change>
  void signal_if(Change change) {
    pthread_mutex_lock(&mutex_);
    if (change()) pthread_cond_signal(&cond_);
    pthread_mutex_unlock(&mutex_);
  }
  void broadcast();

 private:
  pthread_cond_t cond_;
  pthread_mutex_t mutex_;
};
