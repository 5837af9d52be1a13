/*
 * Hands out particles from one vector of fixed length and threads those in use through their own
 * previous and next links, in order of birth. The free stack and the links hold addresses into
 * that vector, so they stay good only until the next reset.
 */
#include "game_engine/fx_system/particle_system/particle_pool.h"

namespace Effect {

void ParticlePool::reset(size_t capacity) {
  slots.assign(capacity, Particle{});
  free_stack.clear();
  free_stack.reserve(capacity);
  for (size_t i = 0; i < capacity; ++i) {
    slots[i].slot = static_cast<int32_t>(i);
    free_stack.push_back(&slots[i]);
  }
  live_head = live_tail = nullptr;
  live = 0;
}

Particle* ParticlePool::take() {
  if (free_stack.empty()) return nullptr;
  Particle* p = free_stack.back();
  free_stack.pop_back();
  *p = Particle{};
  // The assignment above wiped the slot number, so it is worked out again from the address: the
  // third element gets 2.
  p->slot = static_cast<int32_t>(p - slots.data());
  p->previous = live_tail;
  if (live_tail) {
    live_tail->next = p;
  } else {
    live_head = p;
  }
  live_tail = p;
  ++live;
  return p;
}

void ParticlePool::release(Particle* p) {
  if (!p) return;
  if (p->previous) {
    p->previous->next = p->next;
  } else {
    live_head = p->next;
  }
  if (p->next) {
    p->next->previous = p->previous;
  } else {
    live_tail = p->previous;
  }
  p->next = p->previous = nullptr;
  --live;
  if (free_stack.size() < slots.size()) free_stack.push_back(p);
}

void ParticlePool::release_all() {
  while (live_head) release(live_head);
}

}  // namespace Effect
