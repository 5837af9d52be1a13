#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game_engine/fx_system/interfaces/i_effect.h"

namespace Effect {

// The manager's live effects by id: a hash map with chained buckets (key
// modulo the bucket count) whose non-empty buckets are linked, so a walk of
// the whole map visits only them. Built with kInitialBuckets buckets, it
// doubles them once the count passes twice the bucket count. Entries live
// in one pool of slots, so adding and removing allocate nothing once the
// pool has grown.
//
// A walk tolerates anything its callback does: entries removed meanwhile
// are skipped and their slots (with a reference to their effect) kept
// until the walk ends, entries added
// meanwhile may or may not be visited, and the rebuild waits for the end.
// Main thread only.
class EffectRegistry {
 public:
  static constexpr size_t kInitialBuckets = 16384;

  EffectRegistry();
  ~EffectRegistry();
  EffectRegistry(const EffectRegistry&) = delete;
  EffectRegistry& operator=(const EffectRegistry&) = delete;

  // Stores `effect` under `id`, replacing the earlier holder of the id.
  void insert(int32_t id, const CSPEffect& effect);
  // The entry's effect (may be null); false for an id not present.
  bool find(int32_t id, CSPEffect& out) const;
  bool contains(int32_t id) const;
  // Moves the id's effect into `out` and removes the id; false, leaving
  // `out` alone, for an id not present.
  bool take(int32_t id, CSPEffect& out);
  // Drops every entry.
  void clear();

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  size_t bucket_count() const { return buckets.size(); }

  // Calls fn(id, effect) for each entry present when reached (effect may
  // be null). An effect taken out during the walk stays referenced by its
  // slot until the walk ends, so the callback may use it after removing it.
  template <typename Fn>
  void for_each(Fn&& fn) {
    WalkGuard guard(*this);
    for (int32_t b = first_used; b != kNone;) {
      for (int32_t s = buckets[static_cast<size_t>(b)].head; s != kNone;) {
        const Slot& slot = slots[static_cast<size_t>(s)];
        const int32_t next = slot.next;
        // The pointer, not the slot: the callback may add entries and so
        // move the pool.
        if (!slot.removed) fn(slot.id, slot.effect.get());
        s = next;
      }
      b = buckets[static_cast<size_t>(b)].next_used;
    }
  }

 private:
  static constexpr int32_t kNone = -1;

  struct Slot {
    int32_t id = 0;
    int32_t next = kNone;
    int32_t bucket = kNone;
    bool removed = false;
    CSPEffect effect;
  };
  struct Bucket {
    int32_t head = kNone;
    int32_t prev_used = kNone;
    int32_t next_used = kNone;
  };
  class WalkGuard {
   public:
    explicit WalkGuard(EffectRegistry& owner) : registry(owner) { ++registry.walking; }
    ~WalkGuard() {
      if (--registry.walking == 0) registry.walk_ended();
    }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

   private:
    EffectRegistry& registry;
  };

  size_t bucket_of(int32_t id) const;
  // The slot of a present id, else kNone.
  int32_t find_slot(int32_t id) const;
  int32_t new_slot();
  // Hangs the slot at its bucket's chain end, linking the bucket when it
  // was empty.
  void link_slot(int32_t s, size_t bucket);
  // Takes the slot out of its chain and frees it.
  void unlink_slot(int32_t s);
  void link_bucket(size_t bucket);
  void unlink_bucket(size_t bucket);
  void rebuild(size_t bucket_total);
  void grow_if_needed();
  void walk_ended();

  std::vector<Bucket> buckets;
  std::vector<Slot> slots;
  std::vector<int32_t> free_slots;
  // Slots removed during a walk, freed when it ends.
  std::vector<int32_t> removed_slots;
  int32_t first_used = kNone;
  int32_t last_used = kNone;
  size_t count = 0;
  int walking = 0;
};

}  // namespace Effect
