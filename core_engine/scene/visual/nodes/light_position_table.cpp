/*
 * Keeps a set of positions by hashing their three floats and stepping from slot to slot, wrapping
 * at the end, until an equal position or a slot without the current stamp turns up. Positions are
 * never removed singly, which is why such a slot can end a search.
 */
#include "core_engine/scene/visual/nodes/light_position_table.h"

#include <cstring>

namespace Scene {

namespace {

uint32_t bits_of(float value) {
  // Adding +0 turns -0 into +0, so both hash alike.
  const float normalised = value + 0.0f;
  uint32_t bits = 0;
  std::memcpy(&bits, &normalised, sizeof(bits));
  return bits;
}

bool same(const Vector3D& a, const Vector3D& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

LightPositionTable::LightPositionTable(uint32_t capacity) : capacity_(capacity) {
  // A capacity of 2000 gives 4096 slots. The count stays a power of two so that mask_ can replace
  // a modulo.
  uint32_t slots = 16;
  while (slots < capacity * 2) slots *= 2;
  slots_.resize(slots);
  mask_ = slots - 1;
}

void LightPositionTable::clear() {
  count_ = 0;
  if (++generation_ == 0) {
    // After a wrap old stamps could read as current: wipe them once.
    for (Slot& slot : slots_) slot.generation = 0;
    // Zero marks a slot that was never filled, so it cannot serve as a current stamp.
    generation_ = 1;
  }
}

uint32_t LightPositionTable::home(const Vector3D& position) const {
  uint32_t h = bits_of(position.x) * 0x9E3779B1u;
  h ^= bits_of(position.y) * 0x85EBCA77u;
  h ^= bits_of(position.z) * 0xC2B2AE3Du;
  // The mask keeps low bits only, so the high ones are folded in first.
  h ^= h >> 15;
  return h & mask_;
}

bool LightPositionTable::insert(const Vector3D& position) {
  for (uint32_t i = home(position);; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.generation != generation_) {
      if (count_ >= capacity_) return false;
      slot.position = position;
      slot.generation = generation_;
      ++count_;
      return true;
    }
    if (same(slot.position, position)) return false;
  }
}

bool LightPositionTable::contains(const Vector3D& position) const {
  for (uint32_t i = home(position);; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.generation != generation_) return false;
    if (same(slot.position, position)) return true;
  }
}

}  // namespace Scene
