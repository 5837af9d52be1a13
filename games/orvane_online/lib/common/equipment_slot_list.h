#pragma once

#include <cstdint>
#include <unordered_map>

#include "core_engine/misc/lua/script_vectors.h"
#include "games/orvane_online/lib/common/definition_table.h"

// The game's equipment slots by item kind, each list in slot order; an
// unknown kind gives the table's own empty list.
class _EQUIPMENT_SLOT_LIST : public DefinitionTable<std::unordered_map<int32_t, vector_int>> {
 public:
  _EQUIPMENT_SLOT_LIST();
};

// The process-wide instance, built before main.
extern _EQUIPMENT_SLOT_LIST EQUIPMENT_ITEM_SLOT_LIST;
