#pragma once

#include <string>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A factory known by a pair of keys.
class FactoryEntry : public IManagedObject {
 public:
  FactoryEntry(const std::string& first, const std::string& second, const std::string& entry_label)
      : first_key(first), second_key(second), label(entry_label) {}

  // The created object, or null.
  virtual void* create(void* argument) = 0;

  std::string first_key;
  std::string second_key;
  std::string label;
};

using CSPFactoryEntry = CountedPtr<FactoryEntry>;
