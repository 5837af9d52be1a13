#pragma once

#include <pthread.h>

// A named POSIX mutex, recursive unless asked otherwise.
class Mutex {
 public:
  explicit Mutex(const char* name = nullptr, bool non_recursive = false);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  int lock();
  int unlock();
  bool try_lock();

  const char* get_name() const { return name_; }
  void set_name(const char* name);

 private:
  pthread_mutex_t mutex_;
  char* name_ = nullptr;
};

// Scoped lock over a Mutex.
class MutexLock {
 public:
  explicit MutexLock(Mutex& m) : m_(m) { m_.lock(); }
  ~MutexLock() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};
