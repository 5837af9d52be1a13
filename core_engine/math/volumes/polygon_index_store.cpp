/*
 * Supplies the lock test for index access and the reference drop that frees the store.
 */
#include "core_engine/math/volumes/polygon_index_store.h"

#include <stdexcept>

void PolygonIndexStore::check_unlocked() const {
  if (locked) throw std::out_of_range("index out of range");
}

void PolygonIndexStore::release(PolygonIndexStore* store) {
  if (store && --store->references == 0) delete store;
}
