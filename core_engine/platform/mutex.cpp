#include "core_engine/platform/mutex.h"

#include <cstdlib>
#include <cstring>

namespace {

#ifndef PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP
// One recursive attribute for every mutex, made once instead of per mutex.
const pthread_mutexattr_t* recursive_attr() {
  static const pthread_mutexattr_t* attr = [] {
    static pthread_mutexattr_t made;
    pthread_mutexattr_init(&made);
    pthread_mutexattr_settype(&made, PTHREAD_MUTEX_RECURSIVE);
    return &made;
  }();
  return attr;
}
#endif

}  // namespace

Mutex::Mutex(const char* name, bool non_recursive) {
  // Entities each own one: the initialisers give the same kinds as
  // pthread_mutex_init with default or recursive attributes, without calls.
  if (non_recursive) {
    mutex_ = PTHREAD_MUTEX_INITIALIZER;
  } else {
#ifdef PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP
    mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
#else
    pthread_mutex_init(&mutex_, recursive_attr());
#endif
  }
  if (name) name_ = strdup(name);
}

Mutex::~Mutex() {
  pthread_mutex_destroy(&mutex_);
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
