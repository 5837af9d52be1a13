#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Entry names of a zip archive to entry indexes, without regard to letter
// case. Chained buckets, 25 at first, doubled when the names outnumber twice
// the buckets.
class ZipNameIndex {
 public:
  static constexpr size_t INITIAL_BUCKETS = 25;

  // Sets the index of `name`; an entry whose name differs only in case is
  // replaced.
  void set(const std::string& name, int32_t index);
  // -1 when absent.
  int32_t find(const std::string& name) const;
  size_t size() const { return count; }
  size_t bucket_count() const { return bucket_total; }
  // Drops every name and keeps the buckets.
  void clear();

  // h = h * 33 + upper_case_table[c] (as a signed byte), in 64 bits.
  static uint64_t hash(const std::string& name);

 private:
  struct Node {
    std::string name;
    int32_t index;
  };
  void rehash(size_t new_total);

  std::vector<std::vector<Node>> buckets;
  size_t bucket_total = INITIAL_BUCKETS;
  size_t count = 0;
};
