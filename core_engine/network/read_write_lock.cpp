#include "core_engine/network/read_write_lock.h"

ReadWriteLock::ReadWriteLock(const char* name) {
  pthread_rwlock_init(&lock_, nullptr);
  set_name(name);
}

ReadWriteLock::~ReadWriteLock() {
  pthread_rwlock_destroy(&lock_);
}

void ReadWriteLock::read_lock() {
  pthread_rwlock_rdlock(&lock_);
}

void ReadWriteLock::write_lock() {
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
