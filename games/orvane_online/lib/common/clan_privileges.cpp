/*
 * Ids 1 to 5 start with a list; other ids start without.
 */
#include "games/orvane_online/lib/common/clan_privileges.h"

_CLAN_PRIVILEGES::_CLAN_PRIVILEGES()
    : DefinitionTable(vector_int(), {{1, {1, 2, 3}}, {2, {2, 3}}, {3, {2}}, {4, {2}}, {5, {2}}}) {}
