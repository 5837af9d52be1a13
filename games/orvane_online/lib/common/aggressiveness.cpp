/*
 * Fills the table, symmetric around level 4; an unknown level reads as 0.0.
 */
#include "games/orvane_online/lib/common/aggressiveness.h"

_AGGRESSIVENESS::_AGGRESSIVENESS()
    : DefinitionTable(
          0.0, {{1, -75.0}, {2, -50.0}, {3, -25.0}, {4, 0.0}, {5, 25.0}, {6, 50.0}, {7, 75.0}}) {}
