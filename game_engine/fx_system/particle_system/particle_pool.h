#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game_engine/fx_system/particle_system/particle.h"

namespace Effect {

// Every particle of one effect, built up front: births take a slot from
// the free stack and append it to the live list, deaths give it back, and
// nothing is allocated per particle.
class ParticlePool {
 public:
  ParticlePool() = default;
  explicit ParticlePool(size_t capacity) { reset(capacity); }
  ParticlePool(const ParticlePool&) = delete;
  ParticlePool& operator=(const ParticlePool&) = delete;

  // `capacity` free slots, the last handed out first; live ones are lost.
  void reset(size_t capacity);
  // A particle appended at the live tail, or null when none is free.
  Particle* take();
  // Unlinks a live particle and gives its slot back.
  void release(Particle* particle);
  // Gives every live particle back.
  void release_all();

  Particle* head() const { return live_head; }
  Particle* tail() const { return live_tail; }
  size_t live_count() const { return live; }
  size_t capacity() const { return slots.size(); }
  size_t free_count() const { return free_stack.size(); }

 private:
  std::vector<Particle> slots;
  std::vector<Particle*> free_stack;
  Particle* live_head = nullptr;
  Particle* live_tail = nullptr;
  size_t live = 0;
};

}  // namespace Effect
