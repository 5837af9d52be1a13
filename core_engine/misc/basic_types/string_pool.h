#pragma once

#include <cstddef>
#include <cstdint>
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
  // The same for a caller that already has the name's length (its bytes
  // before the NUL) and hash_string of those bytes.
  const char* intern(const char* name, size_t length, uint32_t hash);

 private:
  // The calling thread's table, made on its first call.
  StringTable& thread_table();
  StringTable& find_thread_table();

  ThreadLocalKey key_;
  Mutex mutex_{nullptr, true};
  std::list<StringTable> tables_;
  // Never reused by a later pool, so a thread's memory of the last pool it
  // used cannot mistake a new pool at the same address for an old one.
  const uint64_t id_;
};
