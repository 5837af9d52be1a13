#include "core_engine/entity_system/route_cache.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core_engine/entity_system/entity_manager.h"

namespace {

// Bumped by every change; an answer is used only while it still stands at
// the value read before it was asked for. Its own cache line: every push
// reads it.
alignas(64) std::atomic<uint64_t> generation{1};
// Bumped when an entity is registered: only answers without a queue can be
// changed by that, so the others keep standing.
alignas(64) std::atomic<uint64_t> missing_generation{1};

struct Route {
  // 0: empty.
  uint64_t generation = 0;
  uint64_t missing_generation = 0;
  EntityManager* manager = nullptr;
  EntityMessageQueue* queue = nullptr;
  CountedPtr<EntityRecord> record;
  EntityInfo address;
};

constexpr size_t kRoutes = 16;
thread_local Route routes[kRoutes];

}  // namespace

EntityMessageQueue* RouteCache::find(EntityManager* manager, const EntityInfo& address,
                                     CountedPtr<EntityRecord>& record) {
  // Read before the manager is asked: a change meanwhile bumps it past what
  // is stored with the answer.
  const uint64_t now = generation.load(std::memory_order_acquire);
  const uint64_t now_missing = missing_generation.load(std::memory_order_acquire);
  const uint64_t hash = address.hash();
  Route& route = routes[(hash ^ (hash >> 32)) & (kRoutes - 1)];
  if (route.generation == now && (route.queue || route.missing_generation == now_missing) &&
      route.manager == manager && route.address == address) {
    record = route.record;
    return route.queue;
  }
  EntityMessageQueue* queue = manager->get_entity_message_queue(address, record);
  route.generation = now;
  route.missing_generation = now_missing;
  route.manager = manager;
  route.queue = queue;
  route.record = record;
  route.address = address;
  return queue;
}

void RouteCache::forget_all() {
  generation.fetch_add(1, std::memory_order_acq_rel);
}

void RouteCache::forget_missing() {
  missing_generation.fetch_add(1, std::memory_order_acq_rel);
}
