#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of class id to name.
class _CLASS_NAME : public DefinitionTable<std::unordered_map<int32_t, const char*>> {
 public:
  _CLASS_NAME();
};

// The process-wide instance, built before main.
extern _CLASS_NAME CLASS_NAME;
