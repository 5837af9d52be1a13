#include "core_engine/network/read_write_lock.h"

ReadWriteLock::ReadWriteLock(const char* name) {
  pthread_rwlock_init(&lock_, nullptr);
  set_name(name);
}

ReadWriteLock::~ReadWriteLock() {
  pthread_rwlock_destroy(&lock_);
}

namespace {

// Holds are short (a map lookup, an insertion): waiting a little for one to
// end costs less than sleeping in the kernel and being woken from there.
constexpr int kSpins = 200;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void ReadWriteLock::read_lock() {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (pthread_rwlock_tryrdlock(&lock_) == 0) return;
    relax();
  }
  pthread_rwlock_rdlock(&lock_);
}

void ReadWriteLock::write_lock() {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (pthread_rwlock_trywrlock(&lock_) == 0) return;
    relax();
  }
  pthread_rwlock_wrlock(&lock_);
}

void ReadWriteLock::read_unlock() {
  pthread_rwlock_unlock(&lock_);
}

void ReadWriteLock::write_unlock() {
  pthread_rwlock_unlock(&lock_);
}

void ReadWriteLock::set_name(const char* name) {
  has_name_ = name != nullptr;
  name_ = name ? name : "";
}
