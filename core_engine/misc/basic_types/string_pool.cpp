#include "core_engine/misc/basic_types/string_pool.h"

#include <atomic>

namespace {
std::atomic<uint64_t> next_pool_id{1};

// The pool this thread last interned through and its table there: most
// calls come to the same pool, and this spares them the thread-specific
// lookup. The key stays the record of which table belongs to which thread.
struct LastPool {
  uint64_t id = 0;
  StringTable* table = nullptr;
};
thread_local LastPool last_pool;
}  // namespace

StringPool::StringPool() : id_(next_pool_id.fetch_add(1, std::memory_order_relaxed)) {
  key_.create();
}

StringPool::~StringPool() {
  key_.destroy();
}

inline StringTable& StringPool::thread_table() {
  if (last_pool.id == id_) return *last_pool.table;
  return find_thread_table();
}

StringTable& StringPool::find_thread_table() {
  auto* table = static_cast<StringTable*>(key_.get());
  if (!table) {
    mutex_.lock();
    tables_.emplace_back();
    table = &tables_.back();
    key_.set(table);
    mutex_.unlock();
  }
  last_pool = {id_, table};
  return *table;
}

const char* StringPool::intern(const char* name) {
  return thread_table().intern(name);
}

const char* StringPool::intern(const char* name, size_t length, uint32_t hash) {
  return thread_table().intern(name, length, hash);
}
