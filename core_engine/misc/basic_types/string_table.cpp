#include "core_engine/misc/basic_types/string_table.h"

#include <cstring>

const char* StringTable::copy_name(const char* name, size_t length) {
  const auto stored_length = static_cast<uint32_t>(length);
  const size_t needed = sizeof stored_length + length + 1;
  if (characters_left_ < needed) {
    const size_t size = needed > kCharacterBlock ? needed : kCharacterBlock;
    characters_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_characters_ = characters_.back().get();
    characters_left_ = size;
  }
  std::memcpy(free_characters_, &stored_length, sizeof stored_length);
  char* copy = free_characters_ + sizeof stored_length;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  free_characters_ += needed;
  characters_left_ -= needed;
  return copy;
}

const char* StringTable::add(const char* name, size_t length, uint32_t hash) {
  // The caller's pointer is never kept: the node gets the owned copy's
  // address. A name missing from `pointers_` is missing from `strings_`
  // too, so its copy always goes in new.
  NameHashSet::Node* node = pointers_.insert(name, length, hash);
  node->name = strings_.insert(copy_name(name, length), length, hash)->name;
  return node->name;
}
