#pragma once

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
  // Any thread; the answers remembered until now are not used again.
  static void forget_all();
  // Any thread, after an entity joined the registry: the answers that found
  // no queue are not used again.
  static void forget_missing();
};
