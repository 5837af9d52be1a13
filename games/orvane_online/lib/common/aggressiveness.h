#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's aggressiveness levels to their attitude values.
class _AGGRESSIVENESS : public DefinitionTable<std::unordered_map<int32_t, double>> {
 public:
  _AGGRESSIVENESS();
};

// The process-wide instance, built before main.
extern _AGGRESSIVENESS AGGRESSIVENESS;
