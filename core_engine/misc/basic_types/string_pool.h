#pragma once

#include <list>

#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/thread_local_key.h"

// Interning with one table per thread, so interning takes no lock after a
// thread's first call. Pointers of equal names are equal within one thread
// only: code that crosses threads compares names, not pointers.
class StringPool {
 public:
  StringPool();
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  const char* intern(const char* name);

 private:
  ThreadLocalKey key_;
  Mutex mutex_{nullptr, true};
  std::list<StringTable> tables_;
};
