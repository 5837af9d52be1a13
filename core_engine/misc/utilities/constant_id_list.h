#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"

// Logs the two complaints of ConstantIDList ("Constant ID List", ERROR_MINOR).
void constant_id_list_report(const std::string& message, const char* source, int line);

// A table of counted objects whose ids stay valid while the objects behind
// them are replaced. An id holds the slot index in its low 24 bits and the
// slot's generation in its high 8 bits; a removed slot is reused with a new
// generation, so the ids of removed objects stop matching. The generation
// counter takes 0 to 126 in turn, which keeps ids non-negative as int32.
template <typename T>
class ConstantIDList {
 public:
  static constexpr uint32_t INDEX_BITS = 24;
  static constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
  static constexpr uint8_t GENERATION_CYCLE = 127;

  static uint32_t make_id(uint32_t index, uint8_t generation) {
    return (uint32_t{generation} << INDEX_BITS) | (index & INDEX_MASK);
  }
  static uint32_t index_of(uint32_t id) { return id & INDEX_MASK; }
  static uint8_t generation_of(uint32_t id) { return static_cast<uint8_t>(id >> INDEX_BITS); }

  // An id that no slot ever matches (generations stop at 126).
  static constexpr uint32_t INVALID_ID = 0xFFFFFFFFu;

  // Takes a reference to `object` and returns its new id. The table never
  // grows past 2^24 slots, beyond which ids could not name the slot: a full
  // table answers INVALID_ID.
  uint32_t add(const CountedPtr<T>& object) {
    if (free_indices_.empty() && slots_.size() > INDEX_MASK) {
      constant_id_list_report("ID table is full", __FILE__, __LINE__);
      return INVALID_ID;
    }
    const uint8_t generation = next_generation_;
    next_generation_ = static_cast<uint8_t>((next_generation_ + 1) % GENERATION_CYCLE);
    uint32_t index;
    if (!free_indices_.empty()) {
      index = free_indices_.back();
      free_indices_.pop_back();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& s = slots_[index];
    s.object = object;
    s.free = false;
    s.generation = generation;
    ++count_;
    return make_id(index, generation);
  }

  // The object of a valid id; null, with a log line, for any other id.
  CountedPtr<T> get(uint32_t id) const {
    if (const Slot* s = slot_of(id)) return s->object;
    constant_id_list_report("Request for unexisting ID " + std::to_string(id), __FILE__, __LINE__);
    return {};
  }

  // The object of a valid id, without a new reference or a log line.
  T* find(uint32_t id) const {
    const Slot* s = slot_of(id);
    return s ? s->object.get() : nullptr;
  }

  bool is_valid(uint32_t id) const { return slot_of(id) != nullptr; }

  // Replaces the object of a valid id; an invalid id stores nothing.
  void set(uint32_t id, const CountedPtr<T>& object) {
    if (slot_of(id)) {
      slots_[index_of(id)].object = object;
      return;
    }
    constant_id_list_report("Request to set invalid ID " + std::to_string(id), __FILE__, __LINE__);
  }

  bool remove(uint32_t id) {
    if (!slot_of(id)) return false;
    Slot& s = slots_[index_of(id)];
    s.object.reset();
    s.free = true;
    free_indices_.push_back(index_of(id));
    --count_;
    return true;
  }

  // Calls f(id, object) for every object, in slot order.
  template <typename F>
  void for_each(F&& f) const {
    for (uint32_t index = 0; index < slots_.size(); ++index) {
      const Slot& s = slots_[index];
      if (!s.free) f(make_id(index, s.generation), s.object);
    }
  }

  // Releases every object and forgets every slot: ids start afresh.
  void clear() {
    slots_.clear();
    free_indices_.clear();
    next_generation_ = 0;
    count_ = 0;
  }

  int32_t count() const { return count_; }
  uint32_t slot_count() const { return static_cast<uint32_t>(slots_.size()); }

 private:
  struct Slot {
    CountedPtr<T> object;
    bool free = true;
    uint8_t generation = 0;
  };

  const Slot* slot_of(uint32_t id) const {
    const uint32_t index = index_of(id);
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    if (s.free || s.generation != generation_of(id)) return nullptr;
    return &s;
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> free_indices_;
  uint8_t next_generation_ = 0;
  int32_t count_ = 0;
};
