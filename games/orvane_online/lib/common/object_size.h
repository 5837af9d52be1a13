#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of size id to size.
class _OBJECT_SIZE : public DefinitionTable<std::unordered_map<int32_t, double>> {
 public:
  _OBJECT_SIZE();
};

// The process-wide instance, built before main.
extern _OBJECT_SIZE OBJECT_SIZE;
