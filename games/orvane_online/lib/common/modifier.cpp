/*
 * Maps modifier kind ids to names and can list the ids. The ids have gaps, such as 31 and 34 to
 * 98, so walk the id list instead of counting up to the size. The names are pointers to string
 * literals: they stay valid for the whole run, but two of them must be compared by their text.
 */
#include "games/orvane_online/lib/common/modifier.h"

_MODIFIER::_MODIFIER()
    : DefinitionTable("", {{1, "damage_bonus"},
                           {22, "damage_inflict"},
                           {2, "protection"},
                           {3, "attribute"},
                           {4, "mod_attribute"},
                           {5, "use_power"},
                           {6, "add_power"},
                           {7, "misc"},
                           {8, "combat"},
                           {9, "speed"},
                           {10, "crowd_control"},
                           {11, "dispel"},
                           {12, "inmunity"},
                           {13, "resistance"},
                           {14, "special"},
                           {15, "weapon"},
                           {16, "spell"},
                           {17, "drain"},
                           {18, "auto_damage"},
                           {19, "attribute_to_damage"},
                           {20, "attribute_to_attribute"},
                           {21, "opponent_combat"},
                           {23, "barrier_points"},
                           {24, "agro"},
                           {25, "track"},
                           {26, "command"},
                           {27, "health"},
                           {28, "mana"},
                           {29, "boost"},
                           {30, "item"},
                           {32, "damage_special"},
                           {33, "movement"},
                           {99, "no_operation"}}) {}

// Copies the keys into a new list, so changing the result leaves the table alone. The table is a
// hash map: sort the list where order matters.
vector_int _MODIFIER::get_modifier_id_list() const {
  vector_int ids;
  ids.reserve(entries.size());
  for (const auto& entry : entries) ids.push_back(entry.first);
  return ids;
}
