#pragma once

#include <pthread.h>

#include <string>

// A named POSIX read-write lock: many shared holders or one exclusive holder.
// Not recursive in the exclusive mode. lock/unlock and lock_shared/
// unlock_shared let std::unique_lock and std::shared_lock hold it.
class ReadWriteLock {
 public:
  explicit ReadWriteLock(const char* name = nullptr);
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void read_lock();
  void write_lock();
  // Both release whichever hold the calling thread has.
  void read_unlock();
  void write_unlock();

  void lock() { write_lock(); }
  void unlock() { write_unlock(); }
  void lock_shared() { read_lock(); }
  void unlock_shared() { read_unlock(); }

  // Keeps a copy; null removes the name.
  void set_name(const char* name);
  // Null when the lock has no name.
  const char* get_name() const { return has_name_ ? name_.c_str() : nullptr; }

 private:
  pthread_rwlock_t lock_;
  std::string name_;
  bool has_name_ = false;
};
