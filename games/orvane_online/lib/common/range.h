#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of range id to range.
class _RANGE : public DefinitionTable<std::unordered_map<int32_t, double>> {
 public:
  _RANGE();
};

// The process-wide instance, built before main.
extern _RANGE RANGE;
