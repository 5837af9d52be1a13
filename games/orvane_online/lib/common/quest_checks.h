#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of quest check id to name.
class _QUEST_CHECKS : public DefinitionTable<std::unordered_map<int32_t, const char*>> {
 public:
  _QUEST_CHECKS();
};

// The process-wide instance, built before main.
extern _QUEST_CHECKS QUEST_CHECKS;
