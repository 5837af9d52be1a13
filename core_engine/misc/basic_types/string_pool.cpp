#include "core_engine/misc/basic_types/string_pool.h"

StringPool::StringPool() { key_.create(); }

StringPool::~StringPool() { key_.destroy(); }

const char* StringPool::intern(const char* name) {
  if (key_.is(nullptr)) {
    mutex_.lock();
    tables_.emplace_back();
    key_.set(&tables_.back());
    mutex_.unlock();
  }
  return static_cast<StringTable*>(key_.get())->intern(name);
}
