/*
 * Fills sizes for ids 1 to 9; others read as 0.
 */
#include "games/orvane_online/lib/common/power_area_size.h"

_POWER_AREA_SIZE::_POWER_AREA_SIZE()
    : DefinitionTable(
          0, {{1, 3}, {2, 6}, {3, 10}, {4, 15}, {5, 20}, {6, 30}, {7, 40}, {8, 80}, {9, 150}}) {}
