#pragma once

#include <cstdint>
#include <unordered_map>

#include "core_engine/misc/lua/script_vectors.h"
#include "games/orvane_online/lib/common/definition_table.h"

// The game's table of modifier kind id to name.
class _MODIFIER : public DefinitionTable<std::unordered_map<int32_t, const char*>> {
 public:
  _MODIFIER();

  // Every id, in the map's iteration order.
  vector_int get_modifier_id_list() const;
};

// The process-wide instance, built before main.
extern _MODIFIER MODIFIER;
