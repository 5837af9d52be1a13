#pragma once

#include <cstdint>
#include <map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of attribute code to value, ordered by code.
class _ATTRIBUTE : public DefinitionTable<std::map<int32_t, int32_t>> {
 public:
  _ATTRIBUTE();
};

// The process-wide instance, built before main.
extern _ATTRIBUTE ATTRIBUTE;
