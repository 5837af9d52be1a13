#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of area size id to size.
class _POWER_AREA_SIZE : public DefinitionTable<std::unordered_map<int32_t, int32_t>> {
 public:
  _POWER_AREA_SIZE();
};

// The process-wide instance, built before main.
extern _POWER_AREA_SIZE POWER_AREA_SIZE;
