#include "core_engine/entity_system/entity_identity_map.h"

#include <utility>

namespace {
constexpr size_t kFirstCapacity = 64;
}  // namespace

size_t EntityIdentityMap::home(const Entity* entity, size_t mask) {
  // Objects lie at multiples of their alignment: the low bits say little.
  uint64_t h = reinterpret_cast<uintptr_t>(entity);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<size_t>(h) & mask;
}

void EntityIdentityMap::prefetch(const Entity* entity) const {
  const Slot* slots = hint_slots_.load(std::memory_order_relaxed);
  if (!slots) return;
  const size_t at = home(entity, hint_mask_.load(std::memory_order_relaxed));
  // As a number: with a stale size the slot may lie past the table's end.
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(slots) + at * sizeof(Slot)), 1);
}

size_t EntityIdentityMap::probe(const Entity* entity) const {
  const size_t mask = slots_.size() - 1;
  size_t i = home(entity, mask);
  while (slots_[i].entity && slots_[i].entity != entity) i = (i + 1) & mask;
  return i;
}

EntityRecord* EntityIdentityMap::find(const Entity* entity) const {
  if (!entity || size_ == 0) return nullptr;
  const Slot& slot = slots_[probe(entity)];
  return slot.entity ? slot.record.get() : nullptr;
}

void EntityIdentityMap::set(const Entity* entity, CountedPtr<EntityRecord> record) {
  if (!entity) return;
  // At most half full: runs stay short.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[probe(entity)];
  if (!slot.entity) {
    slot.entity = entity;
    ++size_;
  }
  slot.record = std::move(record);
}

bool EntityIdentityMap::erase(const Entity* entity, const EntityRecord* record) {
  if (!entity || size_ == 0) return false;
  const size_t mask = slots_.size() - 1;
  size_t hole = probe(entity);
  if (!slots_[hole].entity || slots_[hole].record.get() != record) return false;
  slots_[hole] = Slot{};
  --size_;
  // Entries after the hole whose home lies at or before it move back into
  // it, so that every run stays unbroken without tombstones.
  for (size_t i = (hole + 1) & mask; slots_[i].entity; i = (i + 1) & mask) {
    const size_t want = home(slots_[i].entity, mask);
    // Whether `want` lies cyclically in (hole, i]: then the entry stays.
    const bool stays = hole <= i ? (hole < want && want <= i) : (hole < want || want <= i);
    if (stays) continue;
    slots_[hole] = std::move(slots_[i]);
    slots_[i] = Slot{};
    hole = i;
  }
  return true;
}

void EntityIdentityMap::clear() {
  for (Slot& slot : slots_) slot = Slot{};
  size_ = 0;
}

void EntityIdentityMap::grow() {
  std::vector<Slot> old(slots_.empty() ? kFirstCapacity : slots_.size() * 2);
  old.swap(slots_);
  for (Slot& slot : old) {
    if (!slot.entity) continue;
    Slot& into = slots_[probe(slot.entity)];
    into.entity = slot.entity;
    into.record = std::move(slot.record);
  }
  hint_mask_.store(slots_.size() - 1, std::memory_order_relaxed);
  hint_slots_.store(slots_.data(), std::memory_order_relaxed);
}
