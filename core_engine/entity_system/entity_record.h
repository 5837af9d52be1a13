#pragma once

#include <atomic>

#include "core_engine/misc/basic_types/ts_managed_object.h"

class Entity;

// The entity manager's record of one registered address, shared with the
// queues that look recipients up. Counted, so a queue holding one may
// outlive the entity's removal: the entity reference is cleared then and the
// record reads as absent. Both fields are written by the manager under its
// exclusive hold and read by queues on any thread.
class EntityRecord : public ITSManagedObject {
 public:
  explicit EntityRecord(Entity* registered = nullptr) : entity(registered) {}

  // Not owned.
  std::atomic<Entity*> entity;
  // Set by the first activate_new_entities after registration; until then
  // queues treat the entity as absent.
  std::atomic<bool> alive{false};
};
