#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of race id to name.
class _RACE_NAME : public DefinitionTable<std::unordered_map<int32_t, const char*>> {
 public:
  _RACE_NAME();
};

// The process-wide instance, built before main.
extern _RACE_NAME RACE_NAME;
