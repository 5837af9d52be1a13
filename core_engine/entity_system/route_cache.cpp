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

// Plain data, so that the thread's routes need no construction guard on
// every push: the record's reference is held by hand.
struct Route {
  // 0: empty.
  uint64_t generation = 0;
  uint64_t missing_generation = 0;
  EntityManager* manager = nullptr;
  EntityMessageQueue* queue = nullptr;
  // One reference, or null.
  EntityRecord* record = nullptr;
  EntityInfo address;
};

constexpr size_t kRoutes = 16;
thread_local Route routes[kRoutes];
// The route that answered last: messages often go to one address in a row.
thread_local Route* last_route = nullptr;

// Drops the references the thread's routes hold as the thread ends. Made
// when a route first takes one.
struct RouteRelease {
  bool armed = false;
  ~RouteRelease() {
    for (Route& route : routes) {
      if (route.record) route.record->release();
      route.record = nullptr;
    }
    last_route = nullptr;
  }
};
thread_local RouteRelease route_release;

// The count of registrations is read only for an answer without a queue:
// another thread registering entity after entity keeps its line moving, and
// an answer with a queue does not depend on it.
[[gnu::always_inline]] inline bool answers(const Route& route, uint64_t now,
                                           const EntityManager* manager,
                                           const EntityInfo& address) {
  return route.generation == now && route.manager == manager && route.address == address &&
         (route.queue ||
          route.missing_generation == missing_generation.load(std::memory_order_acquire));
}

Route* slot_of(const EntityInfo& address) {
  const uint64_t hash = address.hash();
  return &routes[(hash ^ (hash >> 32)) & (kRoutes - 1)];
}

void store(Route* route, uint64_t now, uint64_t now_missing, EntityManager* manager,
           const EntityInfo& address, EntityMessageQueue* queue, EntityRecord* record) {
  route_release.armed = true;
  // The route keeps one reference.
  if (record) record->add_ref();
  if (route->record) route->record->release();
  route->generation = now;
  route->missing_generation = now_missing;
  route->manager = manager;
  route->queue = queue;
  route->record = record;
  route->address = address;
}

// The thread's route of the address, asked of the manager when it has none
// that stands. Apart from find, which then keeps a small frame.
[[gnu::noinline]] Route* route_of(EntityManager* manager, const EntityInfo& address, uint64_t now) {
  Route* route = slot_of(address);
  if (!answers(*route, now, manager, address)) {
    // Read before the manager is asked, as `now` was.
    const uint64_t now_missing = missing_generation.load(std::memory_order_acquire);
    CountedPtr<EntityRecord> record;
    EntityMessageQueue* queue = manager->get_entity_message_queue(address, record);
    store(route, now, now_missing, manager, address, queue, record.get());
  }
  last_route = route;
  return route;
}

}  // namespace

EntityMessageQueue* RouteCache::find(EntityManager* manager, const EntityInfo& address,
                                     CountedPtr<EntityRecord>& record) {
  // Read before the manager is asked: a change meanwhile bumps it past what
  // is stored with the answer.
  const uint64_t now = generation.load(std::memory_order_acquire);
  Route* route = last_route;
  if (!route || !answers(*route, now, manager, address)) route = route_of(manager, address, now);
  record = route->record;
  return route->queue;
}

uint64_t RouteCache::current_generation() {
  return generation.load(std::memory_order_acquire);
}

void RouteCache::remember(EntityManager* manager, const EntityInfo& address,
                          EntityMessageQueue* queue, EntityRecord* record, uint64_t asked_at) {
  if (!queue) return;
  // An answer with a queue does not depend on missing_generation.
  Route* route = slot_of(address);
  store(route, asked_at, missing_generation.load(std::memory_order_acquire), manager, address,
        queue, record);
  last_route = route;
}

void RouteCache::forget_all() {
  generation.fetch_add(1, std::memory_order_acq_rel);
}

void RouteCache::forget_missing() {
  missing_generation.fetch_add(1, std::memory_order_acq_rel);
}
