#pragma once

#include <cstdint>
#include <vector>

// Vertex indices shared by polygon volumes and their clones, copied before a
// write while shared. Plain count: one thread.
class PolygonIndexStore {
 public:
  std::vector<uint16_t> data;
  // Polygon volumes sharing this store.
  int32_t references = 1;
  // While set the indices may be neither read nor written, and the index
  // count is locked_count.
  bool locked = false;
  uint32_t locked_count = 0;

  uint32_t get_count() const { return locked ? locked_count : static_cast<uint32_t>(data.size()); }
  // Throws std::out_of_range("index out of range") while locked.
  void check_unlocked() const;

  // Drops one reference and frees the store with the last one.
  static void release(PolygonIndexStore* store);
};
