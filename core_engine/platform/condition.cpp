/*
 * Wraps a pthread condition and its mutex as a bare wake-up event. The waits here test no state,
 * so they can also return spuriously.
 */
#include "core_engine/platform/condition.h"

#include <ctime>

Condition::Condition() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Wall-clock jumps must not stretch or cut short a relative wait.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&mutex_, nullptr);
}

Condition::~Condition() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

void Condition::wait() {
  pthread_mutex_lock(&mutex_);
  pthread_cond_wait(&cond_, &mutex_);
  pthread_mutex_unlock(&mutex_);
}

void Condition::wait_for(int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  timespec deadline;
  // pthread_cond_timedwait takes an absolute time, which has to come from the clock chosen in the
  // constructor.
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // A nanosecond part of a full second or more is invalid: 1500 ms from 10.7 s gives 11 s plus
  // 1200000000 ns, carried to 12.2 s.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&mutex_);
  pthread_cond_timedwait(&cond_, &mutex_, &deadline);
  pthread_mutex_unlock(&mutex_);
}

void Condition::signal() {
  pthread_mutex_lock(&mutex_);
  pthread_cond_signal(&cond_);
  pthread_mutex_unlock(&mutex_);
}

void Condition::broadcast() {
  pthread_mutex_lock(&mutex_);
  pthread_cond_broadcast(&cond_);
  pthread_mutex_unlock(&mutex_);
}
