#pragma once

#include <string>

#include "core_engine/graphics/engine3d/renderizer/factory_entry.h"

// The process-wide list of factory entries in registration order. Objects
// of this class carry nothing; destroying one empties the shared list.
// Main thread only.
class FactoryRegistry {
 public:
  FactoryRegistry() = default;
  ~FactoryRegistry() { clear(); }
  FactoryRegistry(const FactoryRegistry&) = delete;
  FactoryRegistry& operator=(const FactoryRegistry&) = delete;

  // An entry under a taken pair replaces the first such entry in place.
  static void register_entry(FactoryEntry* entry);
  static void unregister(const std::string& first_key, const std::string& second_key);
  // The last entry under the pair creates; null when there is none.
  static void* create(const std::string& first_key, const std::string& second_key, void* argument);
  static void clear();
  static size_t size();
  static FactoryEntry* entry_at(size_t index);
};
