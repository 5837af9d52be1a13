#include "core_engine/scene/logic/nodes/node_id_pool.h"

namespace Scene {

NodeIdPool& NodeIdPool::instance() {
  // Nodes in static objects may be destroyed after any static pool would
  // be, so the pool lives as long as the process.
  union Holder {
    Holder() : pool() {}
    ~Holder() {}
    NodeIdPool pool;
  };
  static Holder holder;
  return holder.pool;
}

uint32_t NodeIdPool::take() {
  MutexLock hold(mutex_);
  if (!returned_.empty()) {
    const uint32_t id = returned_.back();
    returned_.pop_back();
    return id;
  }
  return counter_++;
}

void NodeIdPool::give_back(uint32_t id) {
  MutexLock hold(mutex_);
  returned_.push_back(id);
}

uint32_t NodeIdPool::get_limit() {
  MutexLock hold(mutex_);
  return counter_;
}

}  // namespace Scene
