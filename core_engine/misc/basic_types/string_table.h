#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/basic_types/name_hash_set.h"

// One interning table: equal names yield one stable pointer. No lock; a table
// shared between threads is serialised by its owner.
class StringTable {
 public:
  StringTable() = default;
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;

  const char* intern(const char* name) {
    const size_t length = std::strlen(name);
    return intern(name, length, hash_string(name, length));
  }
  // The same for a caller that already has the name's length (its bytes
  // before the NUL) and hash_string of those bytes.
  const char* intern(const char* name, size_t length, uint32_t hash) {
    if (const NameHashSet::Node* n = pointers_.find(name, length, hash)) return n->name;
    return add(name, length, hash);
  }

  // The length of a name that intern returned (of any table or pool): each
  // interned copy is stored behind its length, so holders of interned names
  // compare them without scanning for the NUL.
  static size_t interned_length(const char* interned) {
    uint32_t length;
    std::memcpy(&length, interned - sizeof length, sizeof length);
    return length;
  }

  size_t size() const { return pointers_.size(); }
  size_t bucket_count() const { return pointers_.bucket_count(); }

 private:
  // Interns a name that the table does not hold yet.
  const char* add(const char* name, size_t length, uint32_t hash);
  // A NUL-terminated copy of the name behind its length, in the table's own
  // character blocks.
  const char* copy_name(const char* name, size_t length);

  // The owned copies, and the pointers that intern hands out (the two hold
  // the same names; a name is looked up in `pointers_`).
  NameHashSet strings_;
  NameHashSet pointers_;
  // Owned copies lie one behind the other in blocks of at least
  // kCharacterBlock bytes, so the names a lookup compares lie together.
  static constexpr size_t kCharacterBlock = 4096;
  std::vector<std::unique_ptr<char[]>> characters_;
  char* free_characters_ = nullptr;
  size_t characters_left_ = 0;
};
