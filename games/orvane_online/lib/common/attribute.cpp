/*
 * Fills an ordered map, so iteration runs from code 8 up to 2023 whatever the order of the list
 * here; a code without an entry reads as -1.
 */
#include "games/orvane_online/lib/common/attribute.h"

_ATTRIBUTE::_ATTRIBUTE()
    : DefinitionTable(-1, {{2004, 7},
                           {2005, 25},
                           {19, 10},
                           {18, 11},
                           {17, 13},
                           {15, 14},
                           {16, 16},
                           {13, 12},
                           {12, 17},
                           {9, 19},
                           {10, 20},
                           {8, 21},
                           {2015, 30},
                           {2022, 32},
                           {2023, 33}}) {}
