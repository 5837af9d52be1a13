#pragma once

#include <pthread.h>

// One pointer-sized slot per thread, null until the thread sets it.
class ThreadLocalKey {
 public:
  bool create();
  void destroy();
  void set(void* value);
  void* get() const;
  bool is(const void* value) const { return get() == value; }
  bool is_not(const void* value) const { return get() != value; }

 private:
  pthread_key_t key_{};
  bool created_ = false;
};
