#pragma once

#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of realm id to name.
class _REALM_NAME : public DefinitionTable<std::unordered_map<int32_t, const char*>> {
 public:
  _REALM_NAME();
};

// The process-wide instance, built before main.
extern _REALM_NAME REALM_NAME;
