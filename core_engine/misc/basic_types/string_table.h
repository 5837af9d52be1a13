#pragma once

#include <cstddef>
#include <string>

#include "core_engine/misc/basic_types/name_hash_set.h"

// One interning table: equal names yield one stable pointer. No lock; a table
// shared between threads is serialised by its owner.
class StringTable {
 public:
  StringTable() = default;
  ~StringTable();
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;

  const char* intern(const char* name);

  size_t size() const { return pointers_.size(); }
  size_t bucket_count() const { return pointers_.bucket_count(); }

 private:
  struct StringTraits {
    static uint32_t hash(const std::string* s);
    static bool equal(const std::string* a, const std::string* b);
  };
  struct PointerTraits {
    static uint32_t hash(const char* s);
    static bool equal(const char* a, const char* b);
  };

  NameHashSet<std::string*, StringTraits> strings_;
  NameHashSet<const char*, PointerTraits> pointers_;
};
