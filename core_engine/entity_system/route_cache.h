#pragma once

#include <cstdint>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/entity_record.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class EntityManager;
class EntityMessageQueue;

// What EntityManager::get_entity_message_queue answered for an address,
// remembered per thread, so that a push need not take the manager's lock and
// search its maps for every message. Anything that could change an answer
// (the registry, an entity's poster or own queue, a poster's queue, a manager
// or queue coming or going) calls forget_all, which makes every thread ask
// the manager again.
class RouteCache {
 public:
  // The address's queue (or null) and record (or none), as the manager would
  // answer now.
  static EntityMessageQueue* find(EntityManager* manager, const EntityInfo& address,
                                  CountedPtr<EntityRecord>& record);
  // The value to read before working out an answer for remember.
  static uint64_t current_generation();
  // Any thread: makes `queue` and `record` this thread's answer for the
  // address, as one that was worked out after `asked_at` was read from
  // current_generation(): any change since then leaves it unused. Null queues are
  // not remembered. For the manager, which knows the answer as it registers
  // or activates an entity that is about to be sent to.
  static void remember(EntityManager* manager, const EntityInfo& address, EntityMessageQueue* queue,
                       EntityRecord* record, uint64_t asked_at);
  // Any thread; the answers remembered until now are not used again.
  static void forget_all();
  // Any thread, after an entity joined the registry: the answers that found
  // no queue are not used again.
  static void forget_missing();
};
