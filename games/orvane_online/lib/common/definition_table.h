#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

// One of the game's constant lookup tables keyed by a numeric id: the value
// of an id, or the table's own absent value; a lookup never adds. Hash maps
// keep a maximum load factor of 1.0; entries go in in the fill order given.
template <typename Map>
class DefinitionTable {
 public:
  using mapped_type = typename Map::mapped_type;

  const mapped_type& operator[](int32_t id) const {
    const auto found = entries.find(id);
    return found == entries.end() ? absent : found->second;
  }
  int32_t size() const { return static_cast<int32_t>(entries.size()); }
  const Map& get_entries() const { return entries; }

 protected:
  DefinitionTable(mapped_type absent_value,
                  std::initializer_list<std::pair<int32_t, mapped_type>> fill)
      : absent(std::move(absent_value)) {
    if constexpr (requires(Map & m) { m.max_load_factor(1.0f); }) entries.max_load_factor(1.0f);
    for (const auto& [id, value] : fill) entries.emplace(id, value);
  }

  mapped_type absent;
  Map entries;
};
