/*
 * Fills the shares; the first five add up to 100.
 */
#include "games/orvane_online/lib/common/item_distribution.h"

_ITEM_DISTRIBUTION::_ITEM_DISTRIBUTION()
    : DefinitionTable(0, {{1, 28}, {0, 24}, {7, 20}, {6, 16}, {2, 12}, {11, 25}, {9, 20}}) {}
