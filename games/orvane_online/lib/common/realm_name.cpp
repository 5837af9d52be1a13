/*
 * Both -1 and 0 are named entries here, so neither can stand for a missing id.
 */
#include "games/orvane_online/lib/common/realm_name.h"

_REALM_NAME::_REALM_NAME()
    : DefinitionTable("", {{-1, "none"},
                           {0, "war_zone"},
                           {4, "crimson"},
                           {3, "azure"},
                           {2012, "amber"},
                           {2014, "neutral"},
                           {2017, "neutral_ally"}}) {}
