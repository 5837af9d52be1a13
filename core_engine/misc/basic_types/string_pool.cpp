#include "core_engine/misc/basic_types/string_pool.h"

StringPool::StringPool() {
  key_.create();
}

StringPool::~StringPool() {
  key_.destroy();
}

const char* StringPool::intern(const char* name) {
  auto* table = static_cast<StringTable*>(key_.get());
  if (!table) {
    mutex_.lock();
    tables_.emplace_back();
    table = &tables_.back();
    key_.set(table);
    mutex_.unlock();
  }
  return table->intern(name);
}
