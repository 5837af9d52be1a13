#pragma once

#include <list>

#include "core_engine/platform/mutex.h"
#include "core_engine/platform/thread_local_key.h"

// Gives every thread its own value, created on the thread's first use and
// kept until the container dies (a thread that ends leaves its value behind).
template <typename T>
class ThreadLocal {
 public:
  explicit ThreadLocal(bool recursive_mutex = true) : mutex_(nullptr, !recursive_mutex) {
    key_.create();
  }
  ~ThreadLocal() { key_.destroy(); }
  ThreadLocal(const ThreadLocal&) = delete;
  ThreadLocal& operator=(const ThreadLocal&) = delete;

  bool has_value() const { return key_.is_not(nullptr); }

  // This thread's value, created (value-initialised) when it has none.
  T& get() {
    if (key_.is(nullptr)) {
      mutex_.lock();
      values_.emplace_back();
      key_.set(&values_.back());
      mutex_.unlock();
    }
    return *static_cast<T*>(key_.get());
  }

 private:
  ThreadLocalKey key_;
  Mutex mutex_;
  std::list<T> values_;
};
