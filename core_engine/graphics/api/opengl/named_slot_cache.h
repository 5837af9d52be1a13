#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

// A name-keyed cache over a pool of numbered slots: the renderer's render
// target templates, render targets and render modes. A slot number is the
// id callers keep. Adding a name that is already there maps it to a new
// slot and leaves the old one in use until clear; a removed slot keeps its
// value until it is reused. Main thread only.
template <typename T>
class NamedSlotCache {
 public:
  static constexpr size_t kInitialSlots = 128;

  NamedSlotCache() {
    names.max_load_factor(1.0f);
    grow_to(kInitialSlots);
  }

  int32_t add(const std::string& name, const T& value) {
    if (free_slots.empty()) grow_to(slots.size() + slots.size() / 2 + 1);
    const int32_t slot = free_slots.back();
    free_slots.pop_back();
    Slot& entry = slots[static_cast<size_t>(slot)];
    // What a removed slot still held goes now.
    entry.value = T();
    entry.value = value;
    entry.in_use = true;
    used.push_back(slot);
    names[name] = slot;
    return slot;
  }

  // -1 for a name that is not there.
  int32_t find(const std::string& name) const {
    auto it = names.find(name);
    return it == names.end() ? -1 : it->second;
  }

  // Null for a slot that is not in use.
  const T* get(int64_t slot) const {
    if (slot < 0 || static_cast<size_t>(slot) >= slots.size()) return nullptr;
    const Slot& entry = slots[static_cast<size_t>(slot)];
    return entry.in_use ? &entry.value : nullptr;
  }

  void remove(const std::string& name) {
    auto it = names.find(name);
    if (it == names.end()) return;
    const int32_t slot = it->second;
    names.erase(it);
    slots[static_cast<size_t>(slot)].in_use = false;
    used.erase(std::find(used.begin(), used.end(), slot));
    free_slots.push_back(slot);
  }

  // Empties the cache and its pool.
  void clear() {
    names.clear();
    used.clear();
    free_slots.clear();
    std::vector<Slot> old;
    old.swap(slots);
    old.clear();
  }

  // Slots in use, in the order they were added.
  const std::vector<int32_t>& used_slots() const { return used; }
  size_t size() const { return used.size(); }
  size_t capacity() const { return slots.size(); }

 private:
  struct Slot {
    T value{};
    bool in_use = false;
  };

  void grow_to(size_t count) {
    const size_t first = slots.size();
    slots.resize(count);
    // Lowest numbers first.
    for (size_t i = count; i > first; --i) free_slots.push_back(static_cast<int32_t>(i - 1));
  }

  std::vector<Slot> slots;
  std::vector<int32_t> free_slots;
  std::vector<int32_t> used;
  std::unordered_map<std::string, int32_t, RenderizerNameHash> names;
};
