/*
 * Fills times for ids 1 to 6; others read as 0.
 */
#include "games/orvane_online/lib/common/power_casting_time.h"

_POWER_CASTING_TIME::_POWER_CASTING_TIME()
    : DefinitionTable(0, {{1, 1}, {2, 2}, {3, 4}, {4, 6}, {5, 10}, {6, 14}}) {}
