/*
 * Fills the quest check names, kept as pointers to string literals, so compare them by text and
 * not by address. Ids 16 to 18 and 22 have no name: a loop from 1 to 23 meets gaps, and the size,
 * 19, is not the highest id.
 */
#include "games/orvane_online/lib/common/quest_checks.h"

_QUEST_CHECKS::_QUEST_CHECKS()
    : DefinitionTable("", {{1, "interact"},
                           {2, "kill_monster"},
                           {3, "got_item_from_monster"},
                           {4, "zone_enter"},
                           {5, "give_item"},
                           {6, "interact_with_dob"},
                           {7, "use_item_with_dob"},
                           {8, "kill_player"},
                           {9, "kill_n_npcs"},
                           {10, "interact_with_dob_template"},
                           {11, "use_item_with_dob_template"},
                           {12, "got_item_from_dob_template"},
                           {13, "use_n_items_with_dob_template"},
                           {14, "use_n_items_with_dob_instance"},
                           {15, "consume_n_items"},
                           {19, "kill_npc"},
                           {20, "got_item"},
                           {21, "equip_item"},
                           {23, "misc"}}) {}
