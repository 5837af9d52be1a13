#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_engine/entity_system/entity_record.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class Entity;

// The entity manager's records by entity object, compared by address only:
// the object is never read, so a lookup may name one that is gone already.
// Open addressing in one array, so registering an entity allocates nothing
// and touches one or two cache lines: entities are made by the thousand.
// No lock; the manager serialises it.
class EntityIdentityMap {
 public:
  EntityIdentityMap() = default;
  EntityIdentityMap(const EntityIdentityMap&) = delete;
  EntityIdentityMap& operator=(const EntityIdentityMap&) = delete;

  // The record stored for the object, or null.
  EntityRecord* find(const Entity* entity) const;
  // Stores the record for the object, replacing an earlier one.
  void set(const Entity* entity, CountedPtr<EntityRecord> record);
  // Removes the object's entry when it holds `record`; true when it did.
  bool erase(const Entity* entity, const EntityRecord* record);
  void clear();
  size_t size() const { return size_; }
  // Any thread, without the owner's serialisation: starts bringing in the
  // slot a later set or find of the object reads, which is otherwise a
  // cache miss on a large table.
  void prefetch(const Entity* entity) const;

 private:
  struct Slot {
    // Null: free.
    const Entity* entity = nullptr;
    CountedPtr<EntityRecord> record;
  };

  static size_t home(const Entity* entity, size_t mask);
  // The slot holding the object, or the free slot that ends its run.
  size_t probe(const Entity* entity) const;
  void grow();

  std::vector<Slot> slots_;
  size_t size_ = 0;
  // The table's place and size for prefetch, which may read them while the
  // table grows: a stale answer only brings in the wrong line.
  std::atomic<const Slot*> hint_slots_{nullptr};
  std::atomic<size_t> hint_mask_{0};
};
