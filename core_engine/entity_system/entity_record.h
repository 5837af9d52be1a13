#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/misc/basic_types/thread_block_pool.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

class Entity;

// The entity manager's record of one registered address, shared with the
// queues that look recipients up. Counted, so a queue holding one may
// outlive the entity's removal: the entity reference is cleared then and the
// record reads as absent. The fields are written by the manager under its
// exclusive hold and read by queues on any thread.
class EntityRecord : public ITSManagedObject {
 public:
  // `state` bits: a kill waits for the uses to end, and one removal runs.
  static constexpr uint32_t kKillPending = 1;
  static constexpr uint32_t kRemoving = 2;
  // One running use (a delivery, or the entity's initialization).
  static constexpr uint32_t kUse = 4;

  explicit EntityRecord(Entity* registered = nullptr) : entity(registered) {}
  EntityRecord(Entity* registered, const EntityInfo& registered_at)
      : entity(registered), address(registered_at) {}

  // One per entity, often released last by a queue on another thread: the
  // block goes back to the thread that made it.
  static void* operator new(size_t size) { return ThreadBlockPool::allocate(size); }
  static void operator delete(void* block, size_t size) noexcept {
    ThreadBlockPool::release(block, size);
  }

  // What a delivery and an activation read and change, on the record's
  // first line; the address, which they need not read, comes after.
  // Not owned.
  std::atomic<Entity*> entity;
  // Running uses times kUse, plus kKillPending and kRemoving.
  std::atomic<uint32_t> state{0};
  // Set by the first activate_new_entities after registration; until then
  // queues treat the entity as absent.
  std::atomic<bool> alive{false};
  // The manager's own: where the record waits for activation, kNotPending,
  // or, once activated, where it waited (the manager then finds another
  // record there). Changed under its lock of the pending set only.
  static constexpr uint32_t kNotPending = UINT32_MAX;
  uint32_t pending_slot = kNotPending;
  // The activating queue's own (the manager's poster's): where it holds the
  // one message waiting for this record, or kNotHeld. A slot that does not
  // hold a message for this record is stale.
  static constexpr uint32_t kNotHeld = UINT32_MAX;
  uint32_t held_slot = kNotHeld;
  // Where the record is stored: the entity may have been renamed since.
  EntityInfo address;
};
