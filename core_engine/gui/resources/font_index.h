#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/gui/resources/font_description.h"

// The font registry's map from a description's key to its font id and
// loaded flag. Chained buckets over hash_string of the key: 25 made by the
// first insertion, twice as many once the entries exceed twice the buckets.
class FontIndex {
 public:
  static constexpr size_t INITIAL_BUCKETS = 25;

  struct Entry {
    std::string key;
    FontDescription description;
    uint32_t id = 0;
    bool loaded = false;
  };

  Entry* find(std::string_view key);
  const Entry* find(std::string_view key) const;
  // The entry of the description's key, made with id 0 and not loaded when
  // absent.
  Entry& insert(const FontDescription& description);
  bool erase(std::string_view key);
  void clear();

  size_t size() const { return size_; }
  size_t bucket_count() const { return buckets_.size(); }

  // Calls f(entry) for every entry.
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& bucket : buckets_) {
      for (const Entry& e : bucket) f(e);
    }
  }

 private:
  size_t bucket_of(std::string_view key) const;
  void rebuild(size_t count);

  std::vector<std::vector<Entry>> buckets_;
  size_t size_ = 0;
};
