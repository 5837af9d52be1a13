/*
 * Hashes a string key to pick a bucket, then scans that bucket for an equal key; lookup, insertion
 * and removal all go this way. Entries live by value inside the bucket vectors, so a pointer or
 * reference to one must not be kept across a later insert, erase or clear. The running entry count
 * drives growth.
 */
#include "core_engine/gui/resources/font_index.h"

#include <utility>

#include "core_engine/misc/basic_types/hash_string.h"

size_t FontIndex::bucket_of(std::string_view key) const {
  return hash_string(key.data(), key.size()) % buckets_.size();
}

FontIndex::Entry* FontIndex::find(std::string_view key) {
  return const_cast<Entry*>(static_cast<const FontIndex*>(this)->find(key));
}

const FontIndex::Entry* FontIndex::find(std::string_view key) const {
  if (buckets_.empty()) return nullptr;
  for (const Entry& e : buckets_[bucket_of(key)]) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

FontIndex::Entry& FontIndex::insert(const FontDescription& description) {
  std::string key = description.key();
  if (Entry* e = find(key)) return *e;
  if (buckets_.empty()) buckets_.resize(INITIAL_BUCKETS);
  ++size_;
  // The 51st entry makes 51 > 2 * 25 and doubles to 50 buckets; growth comes before bucket_of
  // because a new count can move the key elsewhere.
  if (size_ > 2 * buckets_.size()) rebuild(2 * buckets_.size());
  std::vector<Entry>& bucket = buckets_[bucket_of(key)];
  bucket.push_back(Entry{std::move(key), description, 0, false});
  return bucket.back();
}

bool FontIndex::erase(std::string_view key) {
  if (buckets_.empty()) return false;
  std::vector<Entry>& bucket = buckets_[bucket_of(key)];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if (it->key != key) continue;
    bucket.erase(it);
    --size_;
    return true;
  }
  return false;
}

void FontIndex::clear() {
  buckets_.clear();
  size_ = 0;
}

void FontIndex::rebuild(size_t count) {
  std::vector<std::vector<Entry>> fresh(count);
  for (auto& bucket : buckets_) {
    for (Entry& e : bucket) {
      fresh[hash_string(e.key.data(), e.key.size()) % count].push_back(std::move(e));
    }
  }
  buckets_ = std::move(fresh);
}
