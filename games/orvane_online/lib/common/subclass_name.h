#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of subclass id to name.
class _SUBCLASS_NAME : public DefinitionTable<std::unordered_map<int32_t, const char*>> {
 public:
  _SUBCLASS_NAME();
};

// The process-wide instance, built before main.
extern _SUBCLASS_NAME SUBCLASS_NAME;
