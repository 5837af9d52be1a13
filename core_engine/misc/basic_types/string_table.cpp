#include "core_engine/misc/basic_types/string_table.h"

#include <cstring>

#include "core_engine/misc/basic_types/hash_string.h"

uint32_t StringTable::StringTraits::hash(const std::string* s) {
  return hash_string(s->data(), s->size());
}

bool StringTable::StringTraits::equal(const std::string* a, const std::string* b) {
  return a->size() == b->size() && std::memcmp(a->data(), b->data(), a->size()) == 0;
}

uint32_t StringTable::PointerTraits::hash(const char* s) {
  return hash_string(s, std::strlen(s));
}

bool StringTable::PointerTraits::equal(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

StringTable::~StringTable() {
  strings_.for_each([](std::string* s) { delete s; });
}

const char* StringTable::intern(const char* name) {
  bool inserted = false;
  auto* node = pointers_.find_or_insert(name, inserted);
  if (!inserted) return node->value;
  // The caller's pointer is never kept: the node gets the owned copy's address.
  auto* owned = new std::string(name);
  bool owned_inserted = false;
  auto* snode = strings_.find_or_insert(owned, owned_inserted);
  if (!owned_inserted) delete owned;
  node->value = snode->value->c_str();
  return node->value;
}
