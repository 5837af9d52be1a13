/*
 * Maps names to indexes through a chained hash table: the upper-cased hash picks the bucket, then
 * strcasecmp settles the match, so both must fold case alike or a stored name is missed.
 */
#include "core_engine/misc/archives/zip_name_index.h"

#include <strings.h>

#include <utility>

#include "core_engine/platform/upper_case_table.h"

uint64_t ZipNameIndex::hash(const std::string& name) {
  uint64_t h = 0;
  for (unsigned char c : name) {
    // Table bytes from 0x80 up count as negative: 0xE9 adds -23, wrapping modulo 2^64.
    h = h * 33 +
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(upper_case_table[c])));
  }
  return h;
}

void ZipNameIndex::set(const std::string& name, int32_t index) {
  if (buckets.empty()) buckets.resize(bucket_total);
  auto& chain = buckets[hash(name) % bucket_total];
  for (Node& n : chain) {
    if (strcasecmp(n.name.c_str(), name.c_str()) == 0) {
      n.index = index;
      return;
    }
  }
  chain.insert(chain.begin(), Node{name, index});
  // With 25 buckets, the 51st distinct name triggers growth to 50.
  if (++count > 2 * bucket_total) rehash(2 * bucket_total);
}

int32_t ZipNameIndex::find(const std::string& name) const {
  // Buckets are allocated by the first set, so indexing before it would run out of bounds.
  if (buckets.empty()) return -1;
  for (const Node& n : buckets[hash(name) % bucket_total]) {
    if (strcasecmp(n.name.c_str(), name.c_str()) == 0) return n.index;
  }
  return -1;
}

void ZipNameIndex::clear() {
  for (auto& chain : buckets) chain.clear();
  count = 0;
}

void ZipNameIndex::rehash(size_t new_total) {
  std::vector<std::vector<Node>> fresh(new_total);
  for (auto& chain : buckets) {
    for (Node& n : chain) {
      // The hash must be taken before the move below empties the name.
      auto& to = fresh[hash(n.name) % new_total];
      to.insert(to.begin(), std::move(n));
    }
  }
  buckets = std::move(fresh);
  bucket_total = new_total;
}
