#pragma once

#include <cstring>
#include <string_view>

#include "core_engine/misc/basic_types/string_hash_map.h"

// Text-keyed map that ignores letter case: "Rock" and "ROCK" are one key.
// Only A-Z fold (to a-z); every other byte is its own. A key ends at its
// first NUL byte, so texts that differ only after one are the same key.
// Hash and chains are those of StringHashMapNoCase.
template <typename V>
class NameMap {
 public:
  using Entry = typename StringHashMapNoCase<V>::Entry;

  // The entry of `key`, or null.
  Entry* find(std::string_view key) { return map_.find(cut(key)); }
  const Entry* find(std::string_view key) const { return map_.find(cut(key)); }
  // The entry of `key`, created with a zero value when absent.
  Entry& get_or_insert(std::string_view key) { return map_.insert(cut(key)); }
  bool erase(std::string_view key) { return map_.erase(cut(key)); }
  void clear() { map_.clear(); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

  static uint64_t hash(std::string_view key) { return StringHashMapNoCase<V>::hash(cut(key)); }

  auto begin() { return map_.begin(); }
  auto end() { return map_.end(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

 private:
  static std::string_view cut(std::string_view key) {
    const void* nul = std::memchr(key.data(), 0, key.size());
    if (!nul) return key;
    return key.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - key.data()));
  }

  StringHashMapNoCase<V> map_;
};
