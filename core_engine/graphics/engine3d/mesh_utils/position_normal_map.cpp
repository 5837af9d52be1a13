/*
 * Accumulates one vector per exact position in a chained hash table. at() finds an entry or
 * inserts it, calling grow() first when the insertion would pass two entries per bucket. The
 * reference it returns points into a bucket vector, so a later insertion may invalidate it.
 */
#include "core_engine/graphics/engine3d/mesh_utils/position_normal_map.h"

#include <cstdint>

#include "core_engine/math/math_functions.h"

PositionNormalMap::PositionNormalMap() : buckets(kInitialBuckets) {}

size_t PositionNormalMap::hash(const Vector3D& position) {
  // Positions are outside input: a sum past the int range (or NaN) must
  // not reach an unchecked float-to-integer cast.
  return static_cast<uint32_t>(truncate_to_int32(position.x + position.y + position.z));
}

Vector3D& PositionNormalMap::at(const Vector3D& position) {
  std::vector<Entry>* bucket = &buckets[hash(position) % buckets.size()];
  for (Entry& entry : *bucket) {
    if (entry.first.cmp(position)) return entry.second;
  }
  // With 25 buckets the 51st new key gets here, as 51 > 50.
  if (count + 1 > 2 * buckets.size()) {
    grow();
    // Growing changed the bucket count, so the old pointer and index are both stale.
    bucket = &buckets[hash(position) % buckets.size()];
  }
  ++count;
  bucket->emplace_back(position, Vector3D(0.0f, 0.0f, 0.0f));
  return bucket->back().second;
}

void PositionNormalMap::grow() {
  std::vector<std::vector<Entry>> larger(buckets.size() * 2);
  for (std::vector<Entry>& bucket : buckets) {
    for (Entry& entry : bucket) larger[hash(entry.first) % larger.size()].push_back(entry);
  }
  buckets.swap(larger);
}
