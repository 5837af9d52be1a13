#pragma once

#include <cstdint>
#include <unordered_map>

#include "core_engine/misc/lua/script_vectors.h"
#include "games/orvane_online/lib/common/definition_table.h"

// The game's clan privilege lists by id. Unlike the other tables, a lookup
// adds an empty list for an id without one.
class _CLAN_PRIVILEGES : public DefinitionTable<std::unordered_map<int32_t, vector_int>> {
 public:
  _CLAN_PRIVILEGES();

  // The id's list, made empty for an id without one: scripts read and
  // write its elements through it.
  vector_int& operator[](int32_t id) { return entries[id]; }
  bool element_exists(int32_t id) const { return entries.contains(id); }
};

// The process-wide instance, built before main.
extern _CLAN_PRIVILEGES CLAN_PRIVILEGES;
