#pragma once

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

 private:
  struct Slot {
    // Null: free.
    const Entity* entity = nullptr;
    CountedPtr<EntityRecord> record;
  };

  size_t home(const Entity* entity) const;
  // The slot holding the object, or the free slot that ends its run.
  size_t probe(const Entity* entity) const;
  void grow();

  std::vector<Slot> slots_;
  size_t size_ = 0;
};
