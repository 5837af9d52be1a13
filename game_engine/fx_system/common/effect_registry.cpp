/*
 * Maps effect ids to pooled slots chained by hash bucket, with the occupied buckets in a list of
 * their own for walking. Links are indices rather than pointers, as the pool and the bucket array
 * may move. While walking is above zero, take only marks a slot as removed; the end of the
 * outermost walk unlinks the marked slots and then lets the table grow. Lookups skip marked slots,
 * and count covers live entries only.
 */
#include "game_engine/fx_system/common/effect_registry.h"

#include <utility>

namespace Effect {

EffectRegistry::EffectRegistry() {
  rebuild(kInitialBuckets);
}

EffectRegistry::~EffectRegistry() = default;

size_t EffectRegistry::bucket_of(int32_t id) const {
  // The unsigned cast keeps a negative id in range: with 16384 buckets, id -1 becomes 4294967295
  // and lands in bucket 16383.
  return static_cast<uint32_t>(id) % buckets.size();
}

int32_t EffectRegistry::find_slot(int32_t id) const {
  for (int32_t s = buckets[bucket_of(id)].head; s != kNone;) {
    const Slot& slot = slots[static_cast<size_t>(s)];
    if (slot.id == id && !slot.removed) return s;
    s = slot.next;
  }
  return kNone;
}

void EffectRegistry::insert(int32_t id, const CSPEffect& effect) {
  if (const int32_t s = find_slot(id); s != kNone) {
    slots[static_cast<size_t>(s)].effect = effect;
    return;
  }
  // An id taken earlier in a running walk gets a fresh slot here, since find_slot passes over the
  // marked one; both then stay in the bucket's chain until the walk ends.
  const int32_t s = new_slot();
  Slot& slot = slots[static_cast<size_t>(s)];
  slot.id = id;
  slot.effect = effect;
  slot.removed = false;
  link_slot(s, bucket_of(id));
  ++count;
  grow_if_needed();
}

bool EffectRegistry::find(int32_t id, CSPEffect& out) const {
  const int32_t s = find_slot(id);
  if (s == kNone) return false;
  out = slots[static_cast<size_t>(s)].effect;
  return true;
}

bool EffectRegistry::contains(int32_t id) const {
  return find_slot(id) != kNone;
}

bool EffectRegistry::take(int32_t id, CSPEffect& out) {
  const int32_t s = find_slot(id);
  if (s == kNone) return false;
  Slot& slot = slots[static_cast<size_t>(s)];
  --count;
  if (walking > 0) {
    // A walk may stand on this slot or be about to follow its link, and its
    // callback may still use the effect.
    out = slot.effect;
    slot.removed = true;
    removed_slots.push_back(s);
  } else {
    out = std::move(slot.effect);
    unlink_slot(s);
  }
  return true;
}

void EffectRegistry::clear() {
  if (walking > 0) {
    std::vector<CSPEffect> dropped;
    // This inner walk raises walking again, so take marks slots instead of unlinking them, and the
    // outer walk can finish over the same links.
    for_each([&](int32_t id, IEffect*) {
      dropped.emplace_back();
      take(id, dropped.back());
    });
    return;
  }
  // Effects released here may run code that reaches the registry; empty it
  // first and let them go afterwards.
  std::vector<Slot> old;
  old.swap(slots);
  free_slots.clear();
  removed_slots.clear();
  count = 0;
  rebuild(buckets.size());
}

int32_t EffectRegistry::new_slot() {
  if (!free_slots.empty()) {
    const int32_t s = free_slots.back();
    free_slots.pop_back();
    return s;
  }
  slots.emplace_back();
  return static_cast<int32_t>(slots.size() - 1);
}

void EffectRegistry::link_slot(int32_t s, size_t bucket) {
  Slot& slot = slots[static_cast<size_t>(s)];
  slot.bucket = static_cast<int32_t>(bucket);
  slot.next = kNone;
  Bucket& b = buckets[bucket];
  if (b.head == kNone) {
    b.head = s;
    link_bucket(bucket);
    return;
  }
  int32_t last = b.head;
  while (slots[static_cast<size_t>(last)].next != kNone)
    last = slots[static_cast<size_t>(last)].next;
  slots[static_cast<size_t>(last)].next = s;
}

void EffectRegistry::unlink_slot(int32_t s) {
  Slot& slot = slots[static_cast<size_t>(s)];
  const auto bucket = static_cast<size_t>(slot.bucket);
  // link is the index that leads to the slot, either head or a next, so the first entry needs no
  // special case. The slot must be in this chain, for nothing else ends the search.
  int32_t* link = &buckets[bucket].head;
  while (*link != s) link = &slots[static_cast<size_t>(*link)].next;
  *link = slot.next;
  if (buckets[bucket].head == kNone) unlink_bucket(bucket);
  // Resetting bucket to kNone marks the slot as free, which rebuild relies on to skip it.
  slot = Slot{};
  free_slots.push_back(s);
}

void EffectRegistry::link_bucket(size_t bucket) {
  Bucket& b = buckets[bucket];
  b.prev_used = last_used;
  b.next_used = kNone;
  if (last_used == kNone) {
    first_used = static_cast<int32_t>(bucket);
  } else {
    buckets[static_cast<size_t>(last_used)].next_used = static_cast<int32_t>(bucket);
  }
  last_used = static_cast<int32_t>(bucket);
}

void EffectRegistry::unlink_bucket(size_t bucket) {
  Bucket& b = buckets[bucket];
  if (b.prev_used == kNone) {
    first_used = b.next_used;
  } else {
    buckets[static_cast<size_t>(b.prev_used)].next_used = b.next_used;
  }
  if (b.next_used == kNone) {
    last_used = b.prev_used;
  } else {
    buckets[static_cast<size_t>(b.next_used)].prev_used = b.prev_used;
  }
  b.prev_used = b.next_used = kNone;
}

void EffectRegistry::rebuild(size_t bucket_total) {
  buckets.assign(bucket_total, Bucket{});
  first_used = last_used = kNone;
  for (size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].bucket == kNone) continue;
    link_slot(static_cast<int32_t>(s), bucket_of(slots[s].id));
  }
}

void EffectRegistry::grow_if_needed() {
  // With 16384 buckets the 32769th entry triggers the doubling to 32768.
  if (walking == 0 && count > 2 * buckets.size()) rebuild(2 * buckets.size());
}

void EffectRegistry::walk_ended() {
  std::vector<int32_t> removed;
  removed.swap(removed_slots);
  for (const int32_t s : removed) unlink_slot(s);
  grow_if_needed();
}

}  // namespace Effect
