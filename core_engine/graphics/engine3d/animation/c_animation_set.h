#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A game object's clips by base name. Clips whose names differ only by a
// one-digit variant suffix (attack_1, attack_2) are variants of one base
// name (attack). The variant that plays is chosen by one index that every
// name shares.
class CAnimationSet : public IManagedObject {
 public:
  struct Entry {
    // Stored and reported only; current_index selects.
    int32_t variant_index = 0;
    std::vector<CountedPtr<Animation>> variants;
  };

  // The name without its variant suffix: after the first underscore, one
  // character whose digit value equals the number the rest begins with.
  // Only the first underscore counts.
  std::string get_base_name(const std::string& name);

  // Appends the clip to the base name's variants; a null clip removes the
  // base name's entry.
  void add_animation(const std::string& name, const CountedPtr<Animation>& clip);
  // The variant current_index selects; null for an unknown name.
  CountedPtr<Animation> get_animation(const std::string& name);
  // A random variant for every name; true when current_index changed.
  bool randomize_animation(const std::string& name);
  int32_t get_variant_index(const std::string& name);
  // Also sets current_index, which every name shares.
  void set_variant_index(const std::string& name, int32_t index);
  void remove_animation(const std::string& name);
  bool has_animation(const std::string& name);
  void clear() { entries.clear(); }

  size_t get_entry_count() const { return entries.size(); }
  const Entry* get_entry(const std::string& base) const;

  int32_t current_index = 0;

 private:
  Entry* find_entry(const std::string& name);

  std::unordered_map<std::string, Entry> entries;
  // The last base name computed.
  std::string base_name;
};
