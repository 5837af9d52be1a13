#include "core_engine/platform/mutex.h"

#include <cstdlib>
#include <cstring>

Mutex::Mutex(const char* name, bool non_recursive) {
  pthread_mutexattr_init(&attr_);
  if (!non_recursive) pthread_mutexattr_settype(&attr_, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr_);
  if (name) name_ = strdup(name);
}

Mutex::~Mutex() {
  pthread_mutex_destroy(&mutex_);
  pthread_mutexattr_destroy(&attr_);
  std::free(name_);
}

int Mutex::lock() {
  return pthread_mutex_lock(&mutex_);
}

int Mutex::unlock() {
  return pthread_mutex_unlock(&mutex_);
}

bool Mutex::try_lock() {
  return pthread_mutex_trylock(&mutex_) == 0;
}

void Mutex::set_name(const char* name) {
  std::free(name_);
  name_ = name ? strdup(name) : nullptr;
}
