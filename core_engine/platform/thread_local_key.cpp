/*
 * Wraps a pthread key; until create succeeds and after destroy, set does nothing and get returns
 * null.
 */
#include "core_engine/platform/thread_local_key.h"

#include <cstdio>

bool ThreadLocalKey::create() {
  // No destructor is registered, so a thread's end frees nothing.
  int rc = pthread_key_create(&key_, nullptr);
  if (rc != 0) {
    std::printf("pthread_key_create: error %d\n", rc);
    return false;
  }
  created_ = true;
  return true;
}

void ThreadLocalKey::destroy() {
  if (created_) pthread_key_delete(key_);
  created_ = false;
}

void ThreadLocalKey::set(void* value) {
  if (created_) pthread_setspecific(key_, value);
}

void* ThreadLocalKey::get() const {
  return created_ ? pthread_getspecific(key_) : nullptr;
}
