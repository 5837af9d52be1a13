#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of casting time id to time.
class _POWER_CASTING_TIME : public DefinitionTable<std::unordered_map<int32_t, int32_t>> {
 public:
  _POWER_CASTING_TIME();
};

// The process-wide instance, built before main.
extern _POWER_CASTING_TIME POWER_CASTING_TIME;
