#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's item distribution shares by id.
class _ITEM_DISTRIBUTION : public DefinitionTable<std::unordered_map<int32_t, int32_t>> {
 public:
  _ITEM_DISTRIBUTION();
};

// The process-wide instance, built before main.
extern _ITEM_DISTRIBUTION ITEM_DISTRIBUTION;
